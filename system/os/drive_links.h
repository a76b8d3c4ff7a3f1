// Links in the drive folders that lead out of them. DOS code in a session sees the drive
// folders as DOSBox mounts them, and DOSBox follows host links: a link that points outside
// its drive's folder would let the session read and write host files there.
#pragma once

#include <optional>
#include <string>

#include "system/machine.h"

namespace talven {

// The first link found under a drive folder whose target (followed to its end, or to the
// point where it dangles) is not inside that folder, described as
// "C:\TALVEN\OUT -> /host/target"; nothing when every link stays inside. A link that
// cannot be followed (a loop) counts as leading out.
std::optional<std::string> FindOutwardLink(const MachineConfig& machine);

}  // namespace talven
