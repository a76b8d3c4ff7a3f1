/*
 * Runs a child program through fork and execve, holding its stdin and stdout as pipes and learning
 * of its end from a pidfd. ReadUntil and ReadToEnd gather output in out_ through ReadSome, and
 * Wait polls the pidfd; both polls draw on the one deadline set in the constructor. reaped_ guards
 * each signal sent: after reaping, the kernel may give the pid to another process. A program that
 * reads its stdin to the end needs CloseStdin before ReadToEnd or Wait.
 */
#include "tests/shared_state/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace sharedstate {

using testsupport::ReadFile;
using testsupport::Reap;

namespace {

// The test's environment with env's entries put in: an entry replaces the one of the same
// name. Built before the fork, so the child only has to exec.
std::vector<std::string> Environment(const std::vector<std::string>& env) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string current(*entry);
    const std::string name = current.substr(0, current.find('='));
    bool replaced = false;
    // Names are compared up to the '=': an extra "DISPLAY=" drops an inherited "DISPLAY=:0", and
    // the child sees the variable set but empty.
    for (const std::string& extra : env)
      replaced = replaced || extra.substr(0, extra.find('=')) == name;
    if (!replaced)
      result.push_back(current);
  }
  result.insert(result.end(), env.begin(), env.end());
  return result;
}

// The pointers lead into texts itself, so texts must stay alive and unchanged until execve; the
// closing null ends the array, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::filesystem::path& errFile,
                         std::chrono::seconds limit)
    : errFile_(errFile), deadline_(std::chrono::steady_clock::now() + limit) {
  std::vector<std::string> argvTexts = {program.string()};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = Environment(env);
  std::vector<char*> argv = Pointers(argvTexts);
  std::vector<char*> envp = Pointers(envTexts);

  std::array<int, 2> in{};
  std::array<int, 2> out{};
  // Close-on-exec keeps the test's ends out of this child and later ones: a surviving copy of
  // in[1] would keep stdin from ending after CloseStdin.
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    const int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dup2 clears close-on-exec on the copies, which are all the child keeps.
    if (err < 0 || dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and stdio buffers copied from the test, which exit would run
      // and flush a second time.
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Also set here, so the group exists whichever of the two runs first.
  setpgid(pid_, pid_);
  // The child's ends are closed here because a write end left open in the test would keep read
  // from ever reporting the end of stdout.
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  outFd_ = out[0];
  pidFd_ = pidfd_open(pid_, 0);
  // The destructor does not run when a constructor throws, so the child and both pipes are cleaned
  // up by hand.
  if (pidFd_ < 0) {
    KillGroup();
    Reap(pid_);
    close(in_);
    close(outFd_);
    throw std::runtime_error("pidfd_open failed");
  }
}

HostProcess::~HostProcess() {
  CloseStdin();
  if (!reaped_) {
    KillGroup();
    Reap(pid_);
  }
  if (outFd_ >= 0)
    close(outFd_);
  if (pidFd_ >= 0)
    close(pidFd_);
}

int HostProcess::MillisecondsLeft() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  // Never negative, since poll takes a negative timeout as waiting without limit.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void HostProcess::KillGroup() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
  }
}

bool HostProcess::ReadSome() {
  std::array<char, 4096> buffer;
  for (;;) {
    if (outFd_ < 0)
      return false;
    pollfd fd = {outFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, MillisecondsLeft());
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    const ssize_t got = read(outFd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      // Setting outFd_ to -1 makes later calls return false at once; a timeout leaves the pipe
      // open.
      close(outFd_);
      outFd_ = -1;
      return false;
    }
    out_.append(buffer.data(), static_cast<size_t>(got));
    return true;
  }
}

bool HostProcess::ReadUntil(const std::string& text) {
  // The search covers all output since the start, so text that has already arrived is found
  // without reading.
  while (out_.find(text) == std::string::npos) {
    if (!ReadSome())
      return false;
  }
  return true;
}

void HostProcess::ReadToEnd() {
  while (ReadSome()) {
  }
}

std::string HostProcess::Err() const {
  return ReadFile(errFile_);
}

void HostProcess::CloseStdin() {
  if (in_ >= 0)
    close(in_);
  in_ = -1;
}

void HostProcess::Signal(int signal) {
  if (pid_ > 0 && !reaped_)
    kill(pid_, signal);
}

std::optional<int> HostProcess::Wait() {
  if (reaped_)
    return status_;
  for (;;) {
    pollfd fd = {pidFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, MillisecondsLeft());
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready > 0)
      break;
    // The deadline passed: the process is ended, and the caller told so.
    KillGroup();
    Reap(pid_);
    reaped_ = true;
    return std::nullopt;
  }
  // The pidfd turned readable because the process ended, so reaping it does not block.
  status_ = Reap(pid_);
  reaped_ = true;
  return status_;
}

}  // namespace sharedstate
