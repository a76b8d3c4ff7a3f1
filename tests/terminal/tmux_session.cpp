/*
 * Drives a program inside a detached tmux server by running one short tmux command per action and
 * reading back its output. The constructor writes a config file and starts the server; later calls
 * reach it through the same socket name, and the destructor kills it. Keys and text go in through
 * send-keys, while captures come back as plain text that the waiting methods poll until a
 * condition holds or time runs out. The latest capture stays in last_, so a failed wait can still
 * be reported with what was on screen.
 */
#include "tests/terminal/tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace terminal_test {

namespace {

using namespace std::chrono_literals;

// Together with the process id this keeps socket names apart: in process 812 the first two
// sessions end in -812-0 and -812-1.
std::atomic<int> sessions{0};

// Runs argv with its standard output read back; ends it after ten seconds (a tmux command
// never takes that long).
std::string RunCapture(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read would never return 0 after the child exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot run " + argv[0]);
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Without this, read would block on a silent child and the deadline would never be checked.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  int wstatus = 0;
  bool done = false;
  while (!done) {
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      done = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  close(out[0]);
  // Reaps the child on both ways out of the loop, so no zombie stays behind. A child ended by a
  // signal, as after the kill above, gives status -1.
  waitpid(pid, &wstatus, 0);
  if (status)
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return text;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, int cols, int rows) {
  socket_ = "kelmaris-term-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
  config_ = std::filesystem::temp_directory_path() / (socket_ + ".conf");
  // No status line (the pane is the whole window), and a terminal type that the pane's
  // programs know.
  std::ofstream(config_) << "set -g status off\n"
                            "set -g default-terminal tmux-256color\n"
                            "set -g history-limit 5000\n";
  int status = 0;
  Tmux({"-f", config_.string(), "new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y",
        std::to_string(rows), command},
       &status);
  if (status != 0)
    throw std::runtime_error("tmux new-session failed (is tmux installed?)");
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(config_, ec);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCapture(argv, status);
}

void TmuxSession::Keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    Tmux({"send-keys", "-t", "t", key});
    // A person's pace: each key is read before the next comes (Esc and Alt+letter are
    // told apart by time).
    std::this_thread::sleep_for(60ms);
  }
}

void TmuxSession::Type(const std::string& text) {
  // With -l tmux takes the text literally: "Enter" arrives as five letters, not as the key.
  Tmux({"send-keys", "-t", "t", "-l", text});
  std::this_thread::sleep_for(60ms);
}

void TmuxSession::Resize(int cols, int rows) {
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string TmuxSession::ScreenText() {
  last_ = Tmux({"capture-pane", "-p", "-t", "t"});
  return last_;
}

std::pair<int, int> TmuxSession::Cursor() {
  // The row is asked for first to match the order of the pair, so "4 17" becomes {4, 17}. Empty
  // output leaves both at -1.
  std::istringstream in(Tmux({"display-message", "-p", "-t", "t", "#{cursor_y} #{cursor_x}"}));
  std::pair<int, int> at{-1, -1};
  in >> at.first >> at.second;
  return at;
}

std::string TmuxSession::History() {
  // The "-" for -S and -E means the start of the history and the end of the visible pane.
  last_ = Tmux({"capture-pane", "-p", "-t", "t", "-S", "-", "-E", "-"});
  return last_;
}

bool TmuxSession::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                            std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Screen() goes through ScreenText(), so last_ holds exactly the lines that done judged last.
    if (done(Screen()))
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::vector<std::string> TmuxSession::Screen() {
  std::vector<std::string> lines;
  std::istringstream in(ScreenText());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool TmuxSession::WaitFor(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ScreenText().find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

bool TmuxSession::WaitUntilGone(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Text that has not appeared yet also counts as gone, so a caller should first wait for it to
    // show.
    if (ScreenText().find(text) == std::string::npos)
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

int RowOf(const std::vector<std::string>& screen, const std::string& text) {
  for (size_t i = 0; i < screen.size(); ++i) {
    // Rows count from 0, as in Cursor(), and the topmost match wins. Text that spans two rows is
    // not found here.
    if (screen[i].find(text) != std::string::npos)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace terminal_test
