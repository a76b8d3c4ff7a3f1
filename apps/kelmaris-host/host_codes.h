// The result codes that kelmaris-host's own callbacks return to the module. The module
// passes the readers' codes on unchanged (SELECTED_SECONDARY), and the mode choice's code
// too (primary), so they are what `result N` prints in those cases.
#pragma once

#include <cstdint>

#include "platform/os_services.h"

namespace kelhost {

enum HostCode : uint32_t {
  kOk = 0,
  // A configuration file of the package does not exist (the system's "file not found").
  kFileMissing = TV_ERROR_FILE_NOT_FOUND,
  // A configuration file exists but cannot be read.
  kFileUnreadable = TV_ERROR_ACCESS_DENIED,
  // A configuration file is not in its format, or lists nothing to choose.
  kFileBroken = 13,
  // The user (or the answers file) cancelled a choice of mode, adapter or monitor.
  kCancelled = 1223,
};

}  // namespace kelhost
