// Links in the drive folders that lead out of them. DOS code in a session sees the drive
// folders as DOSBox mounts them, and DOSBox follows host links: a link that points outside
// its drive's folder would let the session read and write host files there, and a file
// that also has a name outside the drives is the same file there.
#pragma once

#include <optional>
#include <string>

#include "system/machine.h"

namespace talven {

// The first entry found under a drive folder that lets DOS code reach outside the drives,
// described with its DOS name: a link whose target (followed to its end, or to the first name
// that is not there, where a write through it would make a file) is not inside that folder,
// "C:\TALVEN\OUT -> /host/target leads outside its drive"; or a regular file with names
// (hard links) outside the machine's drive folders, "C:\UTIL\V.TXT has 2 names (hard links),
// ...". Nothing when every entry stays inside. A link that cannot be followed (a loop)
// counts as leading out.
[[gnu::visibility("default")]] std::optional<std::string> FindOutwardLink(
    const MachineConfig& machine);

}  // namespace talven
