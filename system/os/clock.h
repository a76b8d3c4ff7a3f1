// The machine's clock, shared by every thread of the process: the host's real time, or a
// virtual time that only Sleep moves ([clock] mode = "virtual"), so that tests and scripted
// runs never wait. Times are civil (no time zone): milliseconds since 1970-01-01T00:00:00
// of the machine's wall clock.
#pragma once

#include <cstdint>

namespace talven {

// The machine's time now.
[[gnu::visibility("default")]] int64_t MachineTimeMillis();

// Waits milliseconds on a real clock; on a virtual clock moves it on at once.
[[gnu::visibility("default")]] void MachineSleep(uint32_t milliseconds);

// Whether the current machine runs the virtual clock.
[[gnu::visibility("default")]] bool MachineClockIsVirtual();

}  // namespace talven
