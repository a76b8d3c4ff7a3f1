// Who a process is (QueryProcessIdentity of platform/os_services.h): its id, the moment it
// started and the boot of the system, read from /proc. A record that names its owner by
// all three tells a later process whether that owner still runs: an id alone may have been
// given to another process since.
#include "system/os/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/os_services.h"
#include "system/service_table.h"

namespace talven {

namespace {

// A whole small file of /proc, or nothing. On the heap: the caller may be a thread with a
// stack of a few KiB.
std::optional<std::string> ReadProcText(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string text(4096, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return got > 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

}  // namespace

// A zombie has ended: only its parent has not yet been told.
std::optional<uint64_t> ProcessStartTime(uint32_t pid) {
  std::optional<std::string> stat = ReadProcText("/proc/" + std::to_string(pid) + "/stat");
  if (!stat)
    return std::nullopt;
  // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses, so the fields are
  // counted from the last ')'.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size())
    return std::nullopt;
  const char state = (*stat)[close + 2];
  if (state == 'Z' || state == 'X')
    return std::nullopt;
  const char* field = stat->c_str() + close + 2;  // field 3, the state
  for (int number = 3; number < 22; ++number) {
    field = std::strchr(field, ' ');
    if (field == nullptr)
      return std::nullopt;
    ++field;
  }
  return std::strtoull(field, nullptr, 10);
}

}  // namespace talven

using namespace talven;

TvResult QueryProcessIdentity(uint32_t processId, TvProcessIdentity* identity) {
  if (auto fault = FaultFor(Service::QueryProcessIdentity))
    return *fault;
  if (identity == nullptr)
    return TV_ERROR_INVALID_PARAMETER;
  const uint32_t pid = processId == 0 ? static_cast<uint32_t>(::getpid()) : processId;
  std::optional<uint64_t> started = ProcessStartTime(pid);
  if (!started)
    return TV_ERROR_INVALID_PROCID;
  std::optional<std::string> boot = ReadProcText("/proc/sys/kernel/random/boot_id");
  std::memset(identity, 0, sizeof(*identity));
  identity->processId = pid;
  identity->startTimeLow = static_cast<uint32_t>(*started);
  identity->startTimeHigh = static_cast<uint32_t>(*started >> 32);
  if (boot) {
    // One line: the id and its line end.
    const size_t length = std::min(boot->find_first_of("\r\n"), sizeof(identity->bootId) - 1);
    std::memcpy(identity->bootId, boot->data(), std::min(length, boot->size()));
  }
  return TV_NO_ERROR;
}
