// Named queues: the CreateQueue/ReadQueue/CloseQueue services and the system's side, which
// writes elements into a queue by its name (the termination notice of a related session).
//
// A queue name is "\QUEUES\" and one or more DOS names ("\queues\kelmaris.que"), compared
// without regard to case. A name is held machine-wide while its queue is open: through a
// lock file BOOT/.talven/queues/NAME.lock in the boot drive's folder, which the kernel frees
// when the owning process ends, so a second process of the same machine, or of another
// machine that boots from the same folder, gets TV_ERROR_QUE_DUPLICATE as well.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/os_services.h"

namespace talven {

// The canonical form of a queue name ("\QUEUES\KELMARIS.QUE"), or "" when it is not a
// valid one.
std::string NormalQueueName(std::string_view name);

// Appends an element to the open queue of that name; TV_ERROR_QUE_NAME_NOT_EXIST when no
// queue of this process has it, TV_ERROR_QUE_NO_MEMORY when the queue is full.
[[gnu::visibility("default")]] TvResult WriteQueue(std::string_view name, uint32_t requestWord,
                                                   std::span<const uint8_t> data);

// For a look before a run (kelmaris-host check): why a queue of that name could not be
// created now ("held by process 1234", "/m/drives/C/.talven/queues/X.lock is a directory");
// nothing when it could. Makes nothing and holds nothing.
[[gnu::visibility("default")]] std::optional<std::string> QueueNameProblem(std::string_view name);

// Whether a queue of that name is open in this process.
bool QueueExists(std::string_view name);

}  // namespace talven
