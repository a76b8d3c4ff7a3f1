/*
 * Runs helper processes that use segments from outside the test process, and detects when a
 * process is blocked on a file lock. A Peer is spawned with its stdin and stdout on pipes; Send
 * writes a command line, and Reply turns the chunks it reads back into single lines, keeping the
 * surplus in pending_. WaitForExit and Kill both reap the child and then set pid_ to -1, which
 * keeps later calls from signalling a process id that the system may have reused. Replies and
 * exits are awaited through poll, so a stuck peer costs a test a limited time.
 */
#include "shared_segment_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "system/os/shared_segment.h"

extern char** environ;

namespace segment_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TestMachine SegmentMachine() {
  TestMachine machine("segment-machine");
  machine.SetBootDrive('C');
  machine.AddDrive('C');
  machine.UseVirtualClock("");
  return machine;
}

// The name must be one that SegmentFileName accepts, because its optional result is dereferenced
// unchecked. The file name is in upper case: "kelmaris-state_2" gives KELMARIS-STATE_2.seg.
fs::path SegmentFile(const TestMachine& machine, const std::string& name) {
  return talven::SegmentFolder(machine.Dir()) / (*talven::SegmentFileName(name) + ".seg");
}

fs::path LockFile(const TestMachine& machine, const std::string& name) {
  return talven::SegmentFolder(machine.Dir()) / (*talven::SegmentFileName(name) + ".lock");
}

Peer::Peer(const fs::path& machine) {
  int in[2], out[2];
  // O_CLOEXEC: another peer must not inherit this one's pipes, or this one would never
  // see the end of its stdin.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not carry O_CLOEXEC, so the child keeps descriptors 0 and 1
  // while the original pipe ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // The 15 characters include the "=", so only this exact variable is dropped. An inherited
    // entry left in place would compete with the one appended below.
    if (std::strncmp(*variable, "TALVEN_MACHINE=", 15) != 0)
      environment.emplace_back(*variable);
  }
  environment.push_back("TALVEN_MACHINE=" + machine.string());
  // The pointers are taken only once environment is complete; another push_back could move the
  // strings and leave them dangling.
  std::vector<char*> envp;
  for (std::string& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = SEGMENT_PEER_PATH;
  char* argv[] = {program.data(), nullptr};

  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up the child's ends. If it kept out[1] open, reading fromPeer_ would
  // not report end of file after the peer exits.
  close(in[0]);
  close(out[1]);
  toPeer_ = in[1];
  fromPeer_ = out[0];
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  // A pidfd becomes readable when the process ends, which gives WaitForExit a timeout that waitpid
  // lacks.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0)
    throw std::runtime_error("pidfd_open failed");
}

Peer::~Peer() {
  if (pid_ > 0)
    Kill();
  if (pidFd_ >= 0)
    close(pidFd_);
  if (toPeer_ >= 0)
    close(toPeer_);
  if (fromPeer_ >= 0)
    close(fromPeer_);
}

void Peer::Send(const std::string& command) {
  std::string line = command + "\n";
  if (toPeer_ < 0 ||
      write(toPeer_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write to the peer");
  }
}

std::optional<std::string> Peer::Reply(std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so partial lines and interrupted polls do not extend the wait. If
  // "first 1\nfir" arrives, "first 1" is returned and "fir" waits in pending_ for the next call.
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd wait{fromPeer_, POLLIN, 0};
    // A negative timeout would make poll wait forever, hence the floor of 0, which still picks up
    // data that has already arrived.
    int ready = poll(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return std::nullopt;
    char buffer[256];
    ssize_t got = read(fromPeer_, buffer, sizeof buffer);
    if (got <= 0)
      return std::nullopt;  // the peer has ended
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

std::string Peer::Ask(const std::string& command) {
  Send(command);
  return Reply().value_or("<no reply>");
}

bool Peer::WaitForExit(std::chrono::milliseconds timeout, int& status) {
  pollfd wait{pidFd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    return false;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return true;
}

void Peer::Kill() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);  // a killed process always ends
  pid_ = -1;
}

// End of file on stdin is the peer's signal to leave. Death by a signal also gives -1, not just a
// timeout.
int Peer::Finish() {
  close(toPeer_);
  toPeer_ = -1;
  int status = 0;
  if (!WaitForExit(kPatience, status)) {
    Kill();
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitsForFlock(pid_t pid, const fs::path& file, std::chrono::milliseconds timeout) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0)
    return false;
  // A waiter's line: "1: -> FLOCK  ADVISORY  WRITE 12081 fe:00:10953185 0 EOF"
  // (device major and minor in hex, inode in decimal).
  auto isWaiter = [&](const std::string& line) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, mode, owner, place;
    words >> number >> arrow >> kind >> advisory >> mode >> owner >> place;
    if (arrow != "->" || kind != "FLOCK" || owner != std::to_string(pid))
      return false;
    unsigned long deviceMajor = 0, deviceMinor = 0;
    unsigned long long inode = 0;
    // Locks are matched by device and inode, as the line holds no path: "fe:00:10953185" reads as
    // major 254, minor 0, inode 10953185.
    if (std::sscanf(place.c_str(), "%lx:%lx:%llu", &deviceMajor, &deviceMinor, &inode) != 3) {
      return false;
    }
    return deviceMajor == major(status.st_dev) && deviceMinor == minor(status.st_dev) &&
           inode == static_cast<unsigned long long>(status.st_ino);
  };
  Clock::time_point deadline = Clock::now() + timeout;
  do {
    // The file is opened anew in each round to get a current list, and the loop scans at least
    // once even with a timeout of 0.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (isWaiter(line))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // bounded polling
  } while (Clock::now() < deadline);
  return false;
}

}  // namespace segment_test
