// The dosbox session backend: runs the DOS session in DOSBox (docs/dos.md).
//
// MakeDosboxBackend() of session_backend.h uses the default limits below; tests and tools
// that need other limits make the backend with MakeDosboxBackend(limits).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "system/os/session_backend.h"

namespace talven {

struct DosboxLimits {
  // From the session's release (for a DOSBox started for the session, its start) until
  // its shell runs the first command of the session. A DOSBox that does not get that far
  // (it cannot open its display, it hangs) is killed and Start fails with
  // TV_ERROR_SMG_SESSION_NOT_STARTED.
  std::chrono::milliseconds start = std::chrono::seconds(30);
  // From the session's release until the end of the session. A session still running then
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

// Whether DOSBox runs without a window here: SDL 1.2 (DOSBox 0.74) draws on X only, so
// without DISPLAY there is none, and no key reaches a program in it.
bool DosboxHeadless();

[[gnu::visibility("default")]] std::unique_ptr<SessionBackend> MakeDosboxBackend(
    const DosboxLimits& limits);

// A DOSBox started ahead of a session that may come (docs/dos.md, "Started ahead"). While
// this lives, a DOSBox for the current machine runs with the machine's drives mounted and
// its shell held before the session's first command, spending nothing; the next session
// on an equal machine is run in it, released then, with DOSBox's directory caches emptied
// and its clock set, so that it sees the machine as a DOSBox started then would. Only
// without a display (a DOSBox shows its window from its start) and on the dosbox backend;
// otherwise nothing is started. A DOSBox that no session took is ended, and its scratch
// directory removed, when this goes. A host makes one around a call that may run a
// session.
class [[gnu::visibility("default")]] DosboxPreparation {
 public:
  DosboxPreparation();
  ~DosboxPreparation();
  DosboxPreparation(const DosboxPreparation&) = delete;
  DosboxPreparation& operator=(const DosboxPreparation&) = delete;

  // DOSBox's process id, 0 when nothing was started.
  uint32_t ProcessId() const {
    return processId_;
  }
  // Whether a session took the DOSBox started here.
  bool Taken() const;
  // Waits at most limit for the DOSBox started here to reach its gate (for tests, which
  // change the drives once it has read them); false when it did not, or was taken.
  bool WaitUntilReady(std::chrono::milliseconds limit) const;

 private:
  uint32_t processId_ = 0;
};

}  // namespace talven
