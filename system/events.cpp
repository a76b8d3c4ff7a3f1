/*
 * Holds one process-wide pointer to the event listener; a later registration replaces the earlier.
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

}  // namespace talven
