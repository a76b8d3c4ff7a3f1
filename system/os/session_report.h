// What the last DOS session of this process did that its caller cannot see in the
// termination notice: whether it wrote the boot drive's start-up files (CONFIG.SYS,
// AUTOEXEC.BAT), which a monitor utility records its choice in. The host reads it after
// the call to tell a utility that chose nothing (MONSEL.EXE giving up without a key) from
// one that did.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace talven {

struct SessionReport {
  uint16_t result = 0;                        // the session's result code
  std::chrono::steady_clock::duration ran{};  // from its start until its end
  // Either start-up file was written (or made, or removed) while the session ran: its
  // size or modification time is not what it was before the session.
  bool startupFilesWritten = false;
};

// The last session of this process that has ended; none before the first.
[[gnu::visibility("default")]] std::optional<SessionReport> LastSessionReport();

}  // namespace talven
