// Entry points for the system's own tests, which drive libtalven.so from outside and so
// can reach only what it exports.
#pragma once

#include "system/events.h"

namespace talven {

// Registers the listener of system/events.h (null: none), as the windowing engine does
// when it starts, so that a test can watch hard-error boxes and session starts.
[[gnu::visibility("default")]] void SetSystemEventsForTests(SystemEvents* listener);

}  // namespace talven
