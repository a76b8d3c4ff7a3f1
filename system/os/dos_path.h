// DOS paths on the machine's drives: the one place where a DOS path becomes a host path.
//
// A DOS path ("C:\TALVEN\SVGATMP.BAT", "TALVEN\X", "\X", "C:X") names a file on one drive;
// the drive is a folder of the machine directory. Names are matched without regard to
// case, new names are created in upper case, and whatever the path holds (".." beyond the
// root, links that point elsewhere, device names, characters DOS does not allow, more than
// 259 characters) it resolves to a place inside its drive's folder or is refused.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_services.h"
#include "system/machine.h"

namespace talven {

// The longest DOS path, without its terminating zero.
inline constexpr size_t kMaxDosPath = 259;

enum class PathUse {
  Existing,  // the file or directory must exist; links are followed
  Create,    // the parent must exist; the last name may be new; links are followed
  Name       // like Existing, but a link as the last name is the link itself (delete)
};

struct HostPath {
  char drive = 0;              // upper-case letter
  std::filesystem::path host;  // absolute host path, always inside the drive's folder
  bool exists = false;
  bool isDirectory = false;
  // A regular file (links followed), as the walk found it: the file services open nothing
  // else, and need not look at the entry again to know.
  bool isRegular = false;
};

// A drive's folder held open to resolve names from (dos_path.cpp).
class DriveFolder;

// What makes a file the one that an open found: where it is, and everything an open
// checks (type and permission bits, owner, group). The change time moves with every write,
// chmod, chown, link, unlink and rename of the file, so an equal identity is the same file,
// untouched in any way that an open would see.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  int64_t changeSeconds = 0;
  int64_t changeNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

class [[gnu::visibility("default")]] DosPathResolver {
 public:
  explicit DosPathResolver(const MachineConfig& machine) : machine_(machine) {}

  // Maps dosPath (length-delimited: an embedded zero byte is refused) onto the host.
  // Errors: TV_ERROR_FILENAME_EXCED_RANGE (too long), TV_ERROR_INVALID_NAME (bad
  // character, device name, empty), TV_ERROR_INVALID_DRIVE, TV_ERROR_NOT_READY (no
  // medium), TV_ERROR_PATH_NOT_FOUND (a directory on the way is missing, or ".." above the
  // root), TV_ERROR_FILE_NOT_FOUND (use Existing/Name, last name missing),
  // TV_ERROR_ACCESS_DENIED (a link that leads outside the drive).
  TvResult Resolve(std::string_view dosPath, PathUse use, HostPath & out) const;

  // A regular file that ResolveForReading has already opened, with what it takes to keep
  // its descriptor for the next open of the same path when the file is closed (CloseExact).
  struct OpenedExact {
    int fd = -1;        // open for reading (O_NONBLOCK set, which regular files ignore)
    uint64_t size = 0;  // its size when it was opened
    std::shared_ptr<const DriveFolder> folder;  // the folder it was opened beneath
    std::string relative;                       // its names below that folder, '/' between
    FileIdentity identity;                      // the file as the open found it

    // Back to nothing opened, the descriptor forgotten (not closed), the folder and the
    // names let go; size and identity mean nothing while fd is -1 and are left. Cheaper
    // than moving an empty record in, which would be built and cleared whole first.
    void Clear() {
      fd = -1;
      folder.reset();
      relative.clear();
    }
  };

  // Resolve(dosPath, Existing) for a file that is to be opened for reading. Where every
  // name of the path exists with exactly the case given and the file is a regular one,
  // it is opened at once, beneath the drive's folder, by one system call instead of the
  // walk's look at every name: then opened.fd >= 0 and out is left as it was. Otherwise
  // opened.fd is -1 and rc and out are what Resolve gives. The same file is reached
  // either way, and the same paths are refused.
  // The names are taken as views of dosPath and of the drive's current directory, without
  // a string built for each, and a path read before is matched against the descriptors
  // kept for it without its host path being put together.
  TvResult ResolveForReading(std::string_view dosPath, HostPath & out, OpenedExact & opened) const;

  // Whether the drive can be used: TV_ERROR_INVALID_DRIVE when the machine has no such
  // drive, TV_ERROR_NOT_READY when it has no medium (after the hard-error box, while
  // hard-error pop-ups are on and a front end listens).
  TvResult ProbeDrive(char letter) const;

 private:
  // Step 1 of a resolution: what no DOS path may hold, the drive (letter, and its entry of
  // the machine) and the rest of the path after it.
  TvResult Drive(std::string_view dosPath, char& letter, const DriveConfig*& drive,
                 std::string_view& rest) const;
  // Step 2: the DOS names of the rest, after the drive's current directory where the rest
  // is relative. NameList: std::vector<std::string>, or the views of the short way
  // (dos_path.cpp).
  template <class NameList>
  TvResult Names(char letter, std::string_view rest, NameList& names) const;
  // Step 3: the names walked on the host from the drive's folder.
  template <class NameList>
  TvResult Walk(char letter, const NameList& names, PathUse use, HostPath& out) const;
  // The drive of an upper-case letter, with ProbeDrive's answer.
  TvResult FindDrive(char letter, const DriveConfig*& drive) const;

  const MachineConfig& machine_;
};

// Ends the use of a file that ResolveForReading opened by the short way: its descriptor is
// kept open for a later open of the same path, which takes it again if the path still
// names that file with the same identity, or closed (opened.fd is -1 afterwards). A kept
// descriptor stands wherever its last reader left it: its readers read at positions of
// their own.
void CloseExact(DosPathResolver::OpenedExact& opened);

// Closes every descriptor that CloseExact keeps: before a file is removed, so that no
// removed file keeps its space for a descriptor that nothing uses.
[[gnu::visibility("default")]] void CloseKeptReads();

// 0 when name is one acceptable DOS file or directory name (no separators), else
// TV_ERROR_INVALID_NAME or TV_ERROR_FILENAME_EXCED_RANGE. Device names (CON, NUL, PRN,
// AUX, COM1-COM9, LPT1-LPT9, CLOCK$, with or without an extension) are refused.
TvResult CheckDosName(std::string_view name);

// The names of a DOS path's text (without its drive) as the resolver takes them, added to
// names (the directory the text is relative to, empty for the root): split at '\' and '/',
// trailing dots and blanks of each name dropped, empty names and "." skipped, ".." taking
// back the name before it, each name checked by CheckDosName. TV_ERROR_PATH_NOT_FOUND for
// a ".." above the root; names then holds what was added before the refusal.
[[gnu::visibility("default")]] TvResult AppendDosNames(std::vector<std::string>& names,
                                                       std::string_view text);

// Whether a DOS program sees the name as it stands: a short name of 1 to 8 characters,
// optionally a dot and 1 to 3 more, none of them a blank, a second dot or a character DOS
// does not allow in names. The machine's own services take longer names; DOSBox shows an
// entry with such a name to DOS programs only under another, made-up short name.
bool IsShortDosName(std::string_view name);

// The process's hard-error pop-up setting (SetHardErrorPopups); on at start.
void SetHardErrorPopupsOn(bool on);
bool HardErrorPopupsOn();

}  // namespace talven
