#include "apps/kelmaris-host/progress.h"

#include <cstdio>

namespace kelhost {

void Progress::Say(const std::string& text) {
  if (quiet_)
    return;
  std::lock_guard lock(mutex_);
  std::fprintf(stderr, "kelmaris-host: %s\n", text.c_str());
  std::fflush(stderr);
}

void Progress::Error(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::fprintf(stderr, "kelmaris-host: error: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace kelhost
