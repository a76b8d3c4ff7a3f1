#include "apps/kelmaris-host/progress.h"

#include <cstdio>

namespace kelhost {

void Progress::Say(const std::string& text) {
  if (quiet_)
    return;
  Write("kelmaris-host: " + text);
}

void Progress::Error(const std::string& text) {
  Write("kelmaris-host: error: " + text);
}

void Progress::Notice(const std::string& text) {
  Write("kelmaris-host: " + text);
}

void Progress::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void Progress::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  if (!wasHeld_) {
    wasHeld_ = true;
    // Printed directly, since Write would lock the mutex that this thread already holds.
    for (const std::string& line : earlyLines_)
      std::fprintf(stderr, "%s\n", line.c_str());
    earlyLines_.clear();
  }
  for (const std::string& line : heldLines_)
    std::fprintf(stderr, "%s\n", line.c_str());
  heldLines_.clear();
  std::fflush(stderr);
}

void Progress::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (held_) {
    heldLines_.push_back(line);
    return;
  }
  if (!wasHeld_)
    earlyLines_.push_back(line);
  // The module's detection thread logs through here on a stack of a few KiB (it asks for
  // 8192 bytes). fprintf to the unbuffered stderr formats into a buffer of 8 KiB on the
  // stack and overflows it; a plain write of the bytes does not.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace kelhost
