// The path rules of the open-file dialog, for every front end that shows one: what a name
// typed into the dialog's file name field means, given the directory the dialog shows.
// Drives, "\" and "/", ".", "..", trailing dots, bad characters and device names go
// through the machine's own DOS path rules (system/os/dos_path.h), so the dialog takes and
// refuses exactly what a DOS program's path would: "C:\..\TALVEN\README.TXT" is refused
// as OpenFile refuses it. A front end keeps only what it shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_services.h"
#include "system/machine.h"

namespace talven::ui {

// The directory the dialog shows: a drive and the names below its root.
struct DialogDirectory {
  char drive = 'C';
  std::vector<std::string> names;
};

// "C:\" or "C:\UTIL\SUB".
[[gnu::visibility("default")]] std::string DosDirectoryText(const DialogDirectory& directory);

// What the text of the file name field names.
struct DialogPath {
  enum class Kind {
    File,       // an existing file: dos is its fully qualified name
    Directory,  // an existing directory (with pattern, if the text ended in one)
    Refused,    // why says what is wrong; code is the DOS path rules' error
  } kind = Kind::Refused;
  DialogDirectory directory;           // File: the file's directory; Directory: itself
  std::optional<std::string> pattern;  // a last name with '*' or '?', upper case
  std::string dos;                     // the fully qualified DOS name (File, Directory)
  TvResult code = TV_NO_ERROR;
  std::string why;
};

// Reads typed (blanks around it dropped) against the dialog's current directory:
//   - "D:" first names drive D, else the name is on the current drive;
//   - a leading '\' or '/' starts at the drive's root; otherwise the name is relative to
//     the current directory on the current drive, and to the root on another drive (the
//     dialog shows every other drive from its root);
//   - a last name holding '*' or '?' is a pattern for the listing of its directory;
//   - everything else goes through the machine's DOS path rules, name by name, and must
//     exist: a directory (the dialog goes there) or a file (the dialog's choice).
// Drives without a medium are refused without a probe, so no hard-error box comes up in
// the middle of the dialog.
[[gnu::visibility("default")]] DialogPath ReadDialogPath(const MachineConfig& machine,
                                                         const DialogDirectory& current,
                                                         std::string_view typed);

}  // namespace talven::ui
