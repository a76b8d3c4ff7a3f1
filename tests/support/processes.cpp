#include "tests/support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/pidfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A file of /proc/PID: empty once the process has gone. Read with read(2), because the C++
// library's file buffer throws when a read fails, and reading a file of a process that ends
// meanwhile fails with ESRCH.
std::string ReadProcFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      if (got < 0)
        text.clear();
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// Field number field (from 1, as proc(5) counts them) of /proc/PID/stat: empty once the
// process has gone. "pid (name) state ...": the name may hold blanks, so the fields are
// counted from its closing ')', after which the state is field 3.
std::string StatField(pid_t pid, int field) {
  const std::string stat = ReadProcFile(pid, "stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos)
    return {};
  at += 2;
  for (int f = 3; f < field && at < stat.size(); ++f) {
    const size_t blank = stat.find(' ', at);
    at = blank == std::string::npos ? stat.size() : blank + 1;
  }
  if (at >= stat.size())
    return {};
  return stat.substr(at, stat.find(' ', at) - at);
}

}  // namespace

bool ProcessEnds(pid_t pid, int timeoutSeconds) {
  int fd = pidfd_open(pid, 0);
  if (fd < 0)
    return errno == ESRCH;  // gone already
  pollfd ready = {fd, POLLIN, 0};
  bool ended = poll(&ready, 1, timeoutSeconds * 1000) == 1;
  close(fd);
  return ended;
}

std::vector<pid_t> ProcessesWhere(const std::function<bool(pid_t)>& wanted) {
  std::vector<pid_t> found;
  // Processes come and go while /proc is read: the forms that report through an error code
  // never throw, and a process that ended meanwhile simply is not among those found.
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t candidate = static_cast<pid_t>(std::stol(name));
    if (wanted(candidate))
      found.push_back(candidate);
  }
  return found;
}

pid_t ParentOf(pid_t pid) {
  const std::string parent = StatField(pid, 4);
  return parent.empty() ? -1 : static_cast<pid_t>(std::atol(parent.c_str()));
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  return ProcessesWhere([pid](pid_t candidate) { return ParentOf(candidate) == pid; });
}

std::string CommandLineOf(pid_t pid) {
  return ReadProcFile(pid, "cmdline");
}

std::string StartTimeOf(pid_t pid) {
  return StatField(pid, 22);
}

}  // namespace testsupport
