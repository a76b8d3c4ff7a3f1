// Threads started by CreateThread, and a probe of how much stack they use, for tests.
//
// With stack painting on, each thread that CreateThread starts fills the unused part of
// its stack with a pattern before it calls its procedure; when the thread ends (by
// returning or by ExitThread) the depth to which the pattern was overwritten is recorded.
// The figure counts from the thread's entry into the system's start routine down to the
// deepest byte written: the procedure and everything it called, and the start routine's
// own frame (a few dozen bytes). It does not count the thread's descriptor and TLS.
#pragma once

#include <cstdint>

namespace talven {

struct StackUse {
  uint64_t threadsEnded = 0;  // painted threads that have ended so far
  uint32_t bytes = 0;         // stack used by the last of them
  uint32_t stackSize = 0;     // stack size it was given (after raising to the minimum)
};

// Whether threads created from now on paint their stacks (off at start).
[[gnu::visibility("default")]] void SetThreadStackPainting(bool on);

// The use of the last painted thread that ended.
[[gnu::visibility("default")]] StackUse LastStackUse();

// Waits (real time, at most timeoutMs) until more than `ended` painted threads have ended;
// false on time-out. use is the last thread's figure either way.
[[gnu::visibility("default")]] bool WaitForStackUse(uint64_t ended, uint32_t timeoutMs,
                                                    StackUse& use);

// The least stack a thread gets: PTHREAD_STACK_MIN, or 256 KiB in the sanitizer build.
[[gnu::visibility("default")]] uint32_t ThreadStackMinimum();

}  // namespace talven
