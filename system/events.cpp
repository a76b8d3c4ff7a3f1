/*
 * Holds the current listener in one atomic pointer and forwards status texts to it.
 */
#include "system/events.h"

#include <atomic>

namespace talven {

namespace {
std::atomic<SystemEvents*> listener{nullptr};
}

void SetSystemEvents(SystemEvents* l) {
  listener.store(l);
}
SystemEvents* CurrentSystemEvents() {
  return listener.load();
}

void ReportSessionStatus(const std::string& key, const std::string& text) {
  // Loaded once, so a concurrent SetSystemEvents cannot make the pointer null between test and
  // call.
  if (SystemEvents* events = listener.load())
    events->SessionStatus(key, text);
}

}  // namespace talven
