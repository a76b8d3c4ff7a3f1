/*
 * Passes the listener pointer straight on to SetSystemEvents and keeps nothing itself.
 */
#include "system/os/test_hooks.h"

namespace talven {

void SetSystemEventsForTests(SystemEvents* listener) {
  SetSystemEvents(listener);
}

}  // namespace talven
