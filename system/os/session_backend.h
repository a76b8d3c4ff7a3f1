// The session backends: how the machine runs a DOS session on the host. StartSession
// checks the start request, picks the backend named by [session] backend, starts the
// session, and has a watcher thread wait for its end and write the termination notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "system/machine.h"

namespace talven {

struct SessionLaunch {
  std::string program;  // DOS path of the program (the command interpreter)
  std::string inputs;   // its command line, a DOS text ("/C C:\TALVEN\SVGATMP.BAT")
  unsigned type = 4;    // session type of the request
  bool background = false;
};

// A session that has been started. Wait blocks until it ends and gives its result code
// (0 to 65535); a session that was killed or could not finish gives a nonzero code.
class RunningSession {
 public:
  virtual ~RunningSession() = default;
  virtual uint32_t ProcessId() const = 0;
  virtual uint16_t Wait() = 0;
  // When the backend stops the session if it still runs; none when it never does.
  virtual std::optional<std::chrono::steady_clock::time_point> Deadline() const {
    return std::nullopt;
  }
};

class SessionBackend {
 public:
  virtual ~SessionBackend() = default;
  // 0 and a running session, or an error code (TV_ERROR_SMG_SESSION_NOT_STARTED when the
  // backend's program is missing or cannot be started). Never blocks on the session.
  virtual uint32_t Start(const MachineConfig& machine, const SessionLaunch& launch,
                         std::unique_ptr<RunningSession>& session) = 0;
};

std::unique_ptr<SessionBackend> MakeCommandBackend();
std::unique_ptr<SessionBackend> MakeDosboxBackend();

}  // namespace talven
