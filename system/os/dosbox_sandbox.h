// DOSBox in a sandbox: the dosbox backend starts DOSBox under bubblewrap (Debian's bwrap, as
// desktop sandboxes run their applications), so that DOS code, which DOSBox lets reach every
// file of the folders it mounts and every link in them, can change nothing but the machine's
// drive folders and the session's scratch folder:
//
//   - the whole file system read-only (DOSBox, its libraries and fonts), and the places that
//     hold people's and other programs' files (/home, /root, /tmp, /var/tmp, /run, /mnt,
//     /media, /srv) absent: empty folders of the sandbox's own;
//   - writable: each drive folder with a medium and the scratch folder; read-only inside
//     them: a drive's .talven folder, whose lock files guard the start-up files;
//   - with a display on this computer: its X socket folder and the X cookie, read-only;
//   - no network, a PID namespace of its own, a session of its own (no terminal to type
//     into), no capabilities, and an end with the process that started it.
//
// Where bubblewrap cannot run (not installed, no user namespaces), it is said once on
// stderr and DOSBox runs as before, with the backend's own checks of the drive folders.
// [session] sandbox names the program ("bwrap", the default) or turns it off ("none").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/machine.h"

namespace talven {

struct SandboxedStart {
  std::string program;            // bubblewrap
  std::vector<std::string> args;  // its argv, ending with "--" and the program's own argv
};

// The start of program (argv: its own argv, argv[0] included) inside the sandbox, or nothing
// when the machine runs its sessions without one or bubblewrap cannot run here. scratch is
// the session's scratch folder (its working directory), xauthority the X cookie DOSBox is
// given, display whether DOSBox gets a window.
std::optional<SandboxedStart> SandboxDosbox(const MachineConfig& machine,
                                            const std::filesystem::path& scratch,
                                            const std::vector<std::string>& argv, bool display,
                                            const std::string& xauthority);

// Whether DISPLAY names a display of this computer, reached through a socket file that the
// sandbox can be given ("" , ":0", "unix:0.0"); one over the network ("host:0") is not
// reachable from a sandbox without network.
bool IsLocalDisplay(const std::string& display);

}  // namespace talven
