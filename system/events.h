// What the operating-system part of libtalven.so tells the windowing part: the hard-error
// box to show, and the events that go to the transcript. The windowing engine registers
// itself as the listener when it starts; without one, nothing is shown or written.
#pragma once

#include <cstdint>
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
};

void SetSystemEvents(SystemEvents* listener);
SystemEvents* CurrentSystemEvents();  // may be null

}  // namespace talven
