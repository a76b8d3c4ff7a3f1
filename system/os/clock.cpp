// The machine's clock (clock.h), and the Sleep and GetDateTime services over it.
//
// Real clock: the host's local time; with [clock] start, the same running time shifted so
// that the machine reads start at the moment the machine was first asked the time.
// Virtual clock: start (or, without start, the host's local time when first asked), moved
// on only by Sleep. Either is set up anew when the process switches to another machine.
#include "system/os/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/handle_table.h"
#include "system/service_table.h"

namespace talven {

namespace {

// The host's local wall-clock time in civil milliseconds.
int64_t HostLocalMillis() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  struct tm local;
  ::localtime_r(&seconds, &local);
  return (static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff) * 1000 + now.tv_nsec / 1000000;
}

class ClockState {
 public:
  int64_t Now() {
    std::lock_guard lock(mutex_);
    const MachineConfig& machine = Refresh();
    return machine.virtualClock ? virtualNow_ : HostLocalMillis() + realOffset_;
  }

  // Virtual: moves the clock and tells the caller not to wait. Real: false.
  bool Advance(uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    const MachineConfig& machine = Refresh();
    if (!machine.virtualClock)
      return false;
    virtualNow_ += milliseconds;
    return true;
  }

 private:
  const MachineConfig& Refresh() {
    const MachineConfig& machine = CurrentMachine();
    if (&machine != machine_) {
      machine_ = &machine;
      int64_t host = HostLocalMillis();
      int64_t start = machine.clockStartSeconds ? *machine.clockStartSeconds * 1000 : host;
      virtualNow_ = start;
      realOffset_ = start - host;
    }
    return machine;
  }

  std::mutex mutex_;
  const MachineConfig* machine_ = nullptr;
  int64_t virtualNow_ = 0;
  int64_t realOffset_ = 0;
};

ClockState& Clock() {
  return Immortal<ClockState>();
}

}  // namespace

int64_t MachineTimeMillis() {
  return Clock().Now();
}

bool MachineClockIsVirtual() {
  return CurrentMachine().virtualClock;
}

void MachineSleep(uint32_t milliseconds) {
  if (Clock().Advance(milliseconds)) {
    // [clock] hold: the sleep lasts while the file is there (a test lets it go).
    const std::filesystem::path& hold = CurrentMachine().clockHold;
    std::error_code ec;
    while (!hold.empty() && std::filesystem::exists(hold, ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::yield();  // let the threads that wait for this one run
    return;
  }
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace talven

using namespace talven;

TvResult Sleep(uint32_t milliseconds) {
  if (auto fault = FaultFor(Service::Sleep))
    return *fault;
  MachineSleep(milliseconds);
  return TV_NO_ERROR;
}

TvResult GetDateTime(TvDateTime* dateTime) {
  if (auto fault = FaultFor(Service::GetDateTime))
    return *fault;
  if (!dateTime)
    return TV_ERROR_INVALID_PARAMETER;
  using namespace std::chrono;
  int64_t now = MachineTimeMillis();
  sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(now)));
  int64_t inDay = now - duration_cast<milliseconds>(day.time_since_epoch()).count();
  year_month_day date(day);
  *dateTime = TvDateTime{};
  dateTime->year = static_cast<uint16_t>(static_cast<int>(date.year()));
  dateTime->month = static_cast<uint8_t>(static_cast<unsigned>(date.month()));
  dateTime->day = static_cast<uint8_t>(static_cast<unsigned>(date.day()));
  dateTime->hours = static_cast<uint8_t>(inDay / 3600000);
  dateTime->minutes = static_cast<uint8_t>(inDay / 60000 % 60);
  dateTime->seconds = static_cast<uint8_t>(inDay / 1000 % 60);
  dateTime->hundredths = static_cast<uint8_t>(inDay / 10 % 100);
  dateTime->weekday = static_cast<uint8_t>(weekday(day).c_encoding());
  return TV_NO_ERROR;
}
