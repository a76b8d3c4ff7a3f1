// The dosbox session backend: runs the DOS session in DOSBox (docs/dos.md).
//
// MakeDosboxBackend() of session_backend.h uses the default limits below; tests and tools
// that need other limits make the backend with MakeDosboxBackend(limits).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "system/os/session_backend.h"

namespace talven {

struct DosboxLimits {
  // From the start of DOSBox until its shell runs the first command of the session. A
  // DOSBox that does not get that far (it cannot open its display, it hangs) is killed
  // and Start fails with TV_ERROR_SMG_SESSION_NOT_STARTED.
  std::chrono::milliseconds start = std::chrono::seconds(30);
  // From the start of DOSBox until the end of the session. A session still running then
  // (a program waiting for a key in a headless DOSBox, an endless loop) is killed and
  // Wait gives kDosboxKilledCode.
  std::chrono::milliseconds run = std::chrono::minutes(10);
};

// Result codes of sessions that did not end by themselves with an errorlevel.
inline constexpr uint16_t kDosboxKilledCode = 0xFFFF;    // the run limit passed
inline constexpr uint16_t kDosboxNoResultCode = 0xFFFE;  // DOSBox ended before the script did

// The class (WM_CLASS) of DOSBox's window in this process's sessions: "talven-dosbox-"
// and the process id.
std::string DosboxWindowClass();

[[gnu::visibility("default")]] std::unique_ptr<SessionBackend> MakeDosboxBackend(
    const DosboxLimits& limits);

}  // namespace talven
