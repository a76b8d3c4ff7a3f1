// Starting a session's host process (session_process.h).
#include "system/os/session_process.h"

#include "system/os/temporary_paths.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace talven {

namespace {

namespace fs = std::filesystem;

// A bare name is looked up along the host's PATH, here in the parent: the child may only
// make calls that are safe after fork in a process with threads.
std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return fs::absolute(program).string();
  // Not found: execve fails with ENOENT and says so.
  return FindOnHostPath(program).value_or(program);
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts)
    out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The child's side, between fork and exec: only async-signal-safe calls. Any failure goes
// to the parent through the pipe as an errno value.
[[noreturn]] void RunChild(pid_t parent, int report, int goAhead, const char* file,
                           char* const* argv, char* const* envp, const char* input,
                           const char* output, const char* directory) {
  auto fail = [report](int error) {
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
  };
  // A group of its own; then the death signal, and a check that the parent did not end
  // before it was set (the child would then never get it).
  setpgid(0, 0);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    fail(errno);
  if (getppid() != parent)
    _exit(127);
  // Nothing of the program runs before the parent has registered this group for the end of
  // the host: a host killed right after the fork would otherwise leave behind whatever the
  // program starts before the registration. End of file here means the parent is gone.
  char go = 0;
  ssize_t got;
  do {
    got = read(goAhead, &go, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1)
    _exit(127);
  // Signals as a fresh program expects them, whatever the host set for itself.
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = open(input, O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0)
    fail(errno);
  if (output[0] != '\0') {
    int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
      fail(errno);
  }
  if (directory[0] != '\0' && chdir(directory) != 0)
    fail(errno);
  // Nothing of the host's but the three standard descriptors reaches the program: the
  // report pipe closes at exec like every other descriptor.
  syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  execve(file, argv, envp);
  fail(errno);
  _exit(127);
}

}  // namespace

std::optional<std::string> FindOnHostPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (;;) {
    const size_t end = dirs.find(':');
    const std::string_view dir = dirs.substr(0, end);
    fs::path candidate = dir.empty() ? fs::path(".") : fs::path(dir);
    candidate /= name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
    if (end == std::string_view::npos)
      return std::nullopt;
    dirs.remove_prefix(end + 1);
  }
}

pid_t StartSessionProcess(const SessionProcessSpec& spec, int& error) {
  error = 0;
  std::string file = ResolveProgram(spec.program);
  std::vector<std::string> args = spec.args;
  std::vector<std::string> env = spec.env;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  // report: the child's errno when it cannot run its program; goAhead: one byte from
  // here once the child's group is registered.
  int report[2];
  int goAhead[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  if (pipe2(goAhead, O_CLOEXEC) != 0) {
    error = errno;
    close(report[0]);
    close(report[1]);
    return -1;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    error = errno;
    for (int fd : {report[0], report[1], goAhead[0], goAhead[1]})
      close(fd);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    close(goAhead[1]);
    RunChild(parent, report[1], goAhead[0], file.c_str(), argv.data(), envp.data(),
             spec.input.c_str(), spec.output.c_str(), spec.directory.c_str());
  }
  // Set from this side too, so that a signal to the group cannot come before the child
  // has made it.
  setpgid(pid, pid);
  RegisterSessionGroup(pid);
  close(goAhead[0]);
  ssize_t sent;
  do {
    sent = write(goAhead[1], "g", 1);
  } while (sent < 0 && errno == EINTR);
  close(goAhead[1]);
  close(report[1]);
  int childError = 0;
  ssize_t n;
  do {
    n = read(report[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == sizeof childError) {
    // It could not run its program: it has ended or is about to; reap it.
    error = childError;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetSessionGroup(pid);
    return -1;
  }
  return pid;
}

void KillSessionProcessGroup(pid_t pid) {
  if (pid > 0)
    kill(-pid, SIGKILL);
}

void SessionProcessReaped(pid_t pid) {
  ForgetSessionGroup(pid);
}

}  // namespace talven
