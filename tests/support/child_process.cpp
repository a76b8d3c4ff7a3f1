/*
 * Runs a program under timeout in a forked child and gathers its output, either in one blocking
 * call or through pipes held open by an object. Both ways build the same argument list, send
 * stderr to a temporary file and end in Reap, which folds the wait status into one number. With
 * pipes, stdout is gathered only while ReadUntil runs, and a program that runs until end of input
 * needs CloseStdin before Wait.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

// mkstemp creates the file and writes its final name over the X's in pattern. The file must exist
// already, since the children open it by path without O_CREAT.
std::filesystem::path TempFile(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

// argv for "timeout -k 5 N program args...": the child's whole process group is ended
// when the time is up.
std::vector<std::string> TimedArgv(const std::filesystem::path& program,
                                   const std::vector<std::string>& args, int timeoutSeconds) {
  std::vector<std::string> argv = {"timeout", "-k", "5", std::to_string(timeoutSeconds),
                                   program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // putenv keeps the pointer instead of copying, so the strings in env must live until execvp.
  for (const std::string& entry : env)
    putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> pointers;
  for (const std::string& arg : argv)
    pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  execvp(pointers[0], pointers.data());
  // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers that fork
  // copied from the test process.
  _exit(127);
}

}  // namespace

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  // For example, SIGKILL is 9 and gives 137.
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     int timeoutSeconds, const std::vector<std::string>& env) {
  // Files, unlike pipes, cannot fill up and block the child while the parent sits in Reap and
  // reads nothing.
  const std::filesystem::path outFile = TempFile("kelmaris-out");
  const std::filesystem::path errFile = TempFile("kelmaris-err");
  const std::vector<std::string> argv = TimedArgv(program, args, timeoutSeconds);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errFile.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    Exec(argv, env);
  }
  ChildResult result;
  result.exitStatus = Reap(pid);
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}

PipedChild::PipedChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                       int timeoutSeconds)
    : errFile_(TempFile("kelmaris-err")) {
  signal(SIGPIPE, SIG_IGN);  // a write to a child that ended fails instead
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  if (pipe(in.data()) != 0 || pipe(out.data()) != 0)
    throw std::runtime_error("pipe failed");
  const std::vector<std::string> argv = TimedArgv(program, args, timeoutSeconds);
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int err = open(errFile_.c_str(), O_WRONLY | O_TRUNC);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // If the child kept this write end, its own stdin would never reach end of file.
    close(in[1]);
    close(out[0]);
    Exec(argv, {});
  }
  // With the parent's copy of out[1] open, ReadUntil would never see the end of the output.
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_fd_ = out[0];
}

PipedChild::~PipedChild() {
  CloseStdin();
  if (!waited_) {
    // Reaping follows the kill, so no zombie is left behind.
    Signal(SIGKILL);
    Wait();
  }
  if (out_fd_ >= 0)
    close(out_fd_);
  std::filesystem::remove(errFile_);
}

bool PipedChild::ReadUntil(const std::string& text) {
  std::array<char, 4096> buffer;
  // The search covers everything gathered so far, so a text split over two reads is found, and one
  // already gathered returns without reading.
  while (out_.find(text) == std::string::npos) {
    const ssize_t got = read(out_fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out_.append(buffer.data(), static_cast<size_t>(got));
  }
  return true;
}

bool PipedChild::Write(const std::string& text) {
  return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void PipedChild::CloseStdin() {
  if (in_ >= 0)
    close(in_);
  // Makes a second call harmless; the destructor always makes one.
  in_ = -1;
}

// The signal goes straight to timeout's child, the program. Sent to timeout instead, it
// would reach the program twice (timeout passes it on to its child and to its process
// group), and timeout would then give the program only its kill-after grace (5 s) to end,
// which a loaded machine can exceed. Without a child (it has ended), timeout gets it.
void PipedChild::Signal(int signal) {
  // Once reaped, the pid may belong to another process.
  if (pid_ <= 0 || waited_)
    return;
  pid_t target = pid_;
  std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                         "/children");
  pid_t child = 0;
  if (children >> child && child > 0)
    target = child;
  kill(target, signal);
}

int PipedChild::Wait() {
  if (waited_)
    return status_;
  // A pid can be reaped only once, so later calls return the kept status.
  status_ = Reap(pid_);
  waited_ = true;
  return status_;
}

std::string PipedChild::Err() const {
  return ReadFile(errFile_);
}

}  // namespace testsupport
