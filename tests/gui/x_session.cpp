/*
 * Starts a private Xvfb and the program under test as child processes, and asks xdotool about the
 * windows on that display. Both long-running children go through one spawn helper, which takes a
 * complete environment and a list of file actions: XServer learns its display number through a
 * pipe, Program sends its output to files. A failed start is not reported by an exception but
 * leaves the pid at -1 or the display name empty, so a test checks Ok() before it uses the
 * display. The destructors stop and reap a child that has not been collected yet.
 */
#include "tests/gui/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "tests/support/child_process.h"

extern char** environ;

namespace gui_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The environment with entries added (replacing those of the same name).
std::vector<std::string> Environment(const std::vector<std::string>& added) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Names are compared whole, up to the '=': an added "DISPLAY=:5" drops an inherited
    // "DISPLAY=:0" but leaves "WAYLAND_DISPLAY=" alone.
    bool replaced = false;
    for (const std::string& a : added)
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == a.substr(0, a.find('=') + 1);
    if (!replaced)
      env.push_back(entry);
  }
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, posix_spawn_file_actions_t* actions) {
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  // posix_spawnp wants arrays of char* ended by a null pointer. The pointers are taken only once
  // argvStrings is complete, since growing it afterwards could move the strings and leave them
  // dangling.
  std::vector<char*> argv;
  for (std::string& a : argvStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = env;
  std::vector<char*> envp;
  for (std::string& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // A name without a slash, such as Xvfb, is looked up in PATH. The error is the return value, not
  // errno; callers see only -1.
  if (posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  return pid;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit,
               std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The deadline is looked at only after done() has failed, so done() runs at least once, even
    // with a limit of zero.
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  std::string word;
  words >> fields["what"];
  while (words >> word) {
    // Cut at the first '=': "dialog=317" gives 317 under "dialog", and a value may hold further
    // '=' signs. A later word without one is dropped.
    const size_t eq = word.find('=');
    if (eq != std::string::npos)
      fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// ---- XServer ---------------------------------------------------------------------------------

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
  // Descriptor 3 is the pipe's write end, put there by the dup2 above. -noreset keeps the server
  // from resetting when its last client leaves, as can happen after a short xdotool run.
  pid_ = Spawn("Xvfb",
               {"-displayfd", "3", "-screen", "0",
                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                "-noreset"},
               Environment({}), &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, a server that dies early gives end of file in the loop below
  // instead of a read that blocks.
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (!number.empty())
    display_ = ":" + number;
}

XServer::~XServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    testsupport::Reap(pid_);
  }
}

std::string XServer::Xdo(const std::vector<std::string>& args, int* status) const {
  const testsupport::ChildResult r =
      testsupport::RunChild("xdotool", args, 30, {"DISPLAY=" + display_});
  if (status)
    *status = r.exitStatus;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

std::optional<std::string> XServer::WindowNamed(const std::string& name) const {
  // The name is a regular expression for xdotool: anchored, and the title's own
  // characters taken literally.
  std::string pattern = "^";
  // A title "Save (1)" becomes the pattern ^Save \(1\)$.
  for (char c : name) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      pattern += '\\';
    pattern += c;
  }
  pattern += "$";
  return WindowMatching(pattern);
}

std::optional<std::string> XServer::WindowMatching(const std::string& pattern) const {
  int status = 0;
  const std::string out = Xdo({"search", "--name", pattern}, &status);
  if (status != 0 || out.empty())
    return std::nullopt;
  return out.substr(0, out.find('\n'));
}

// ---- Program ---------------------------------------------------------------------------------

Program::Program(const fs::path& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const fs::path& directory)
    : directory_(directory) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file names are fixed, so two programs whose output is to stay apart need different
  // directories.
  const std::string out = (directory / "out.txt").string();
  const std::string err = (directory / "err.txt").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // DISPLAY is not set here: the caller passes it in env, or the program inherits the test's own.
  pid_ = Spawn(program.string(), args, Environment(env), &actions);
  posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    testsupport::Reap(pid_);
  }
}

std::optional<int> Program::WaitForExit(std::chrono::seconds limit) {
  // waitpid can collect a child just once, so later calls answer from status_.
  if (status_ || pid_ <= 0)
    return status_;
  WaitUntil(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
          return false;
        // Death by a signal is told as shells do, 128 plus its number: SIGKILL, 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return status_;
}

std::string Program::Out() const {
  return ReadFile(directory_ / "out.txt");
}

std::string Program::Err() const {
  return ReadFile(directory_ / "err.txt");
}

}  // namespace gui_test
