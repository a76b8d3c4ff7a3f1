// What the operating-system part of libtalven.so tells the windowing part: the hard-error
// box to show, and the events that go to the transcript. The windowing engine registers
// itself as the listener when it starts; without one, nothing is shown or written.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace talven {

class SystemEvents {
 public:
  virtual ~SystemEvents() = default;
  // A probe of a drive without a medium while hard-error pop-ups are on. Returns when the
  // user (or the script) has dismissed the box.
  virtual void HardErrorBox(char drive) = 0;
  // StartSession returned rc for a session of program with inputs and type.
  virtual void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                              uint32_t rc) = 0;

  // A started session runs, from when its backend started it (started) until it ends
  // (SessionEnded). deadline: when the backend stops it if it still runs (its run limit);
  // none when it may run for ever. Both come on the thread that waits for the session.
  struct SessionRun {
    uint32_t sessionId = 0;
    std::string program;  // DOS texts, as in the start request
    std::string inputs;
    std::chrono::steady_clock::time_point started;
    std::optional<std::chrono::steady_clock::time_point> deadline;
  };
  virtual void SessionRunning(const SessionRun& run) { (void)run; }
  virtual void SessionEnded(uint32_t sessionId) { (void)sessionId; }
  // A line for the person at the screen about a running session, under key (empty text
  // removes it): shown beside the dialog that waits for the session, taken away when the
  // session ends. From any thread.
  virtual void SessionStatus(const std::string& key, const std::string& text) {
    (void)key;
    (void)text;
  }
};

// SessionStatus of the listener, if there is one: what the operating-system part says to
// the person while a session runs ("DOSBox runs without a screen here: ...").
[[gnu::visibility("default")]] void ReportSessionStatus(const std::string& key,
                                                        const std::string& text);

void SetSystemEvents(SystemEvents* listener);
SystemEvents* CurrentSystemEvents();  // may be null

}  // namespace talven
