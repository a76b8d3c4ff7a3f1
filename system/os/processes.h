// The system's view of processes, for the services that must tell whether a process that
// named itself somewhere (a record, a temporary folder's name) still runs.
#pragma once

#include <cstdint>
#include <optional>

namespace talven {

// The moment a running process started, in clock ticks since the system's boot (field 22 of
// /proc/PID/stat); nothing for a process that has ended (a zombie included). Together with
// the id it names one process: an id is given again once its process has ended.
std::optional<uint64_t> ProcessStartTime(uint32_t pid);

}  // namespace talven
