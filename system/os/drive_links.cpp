// Links in the drive folders that would let DOS code reach outside them (drive_links.h).
#include "system/os/drive_links.h"

#include "system/os/host_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace talven {

namespace fs = std::filesystem;

namespace {

// Builds the name from the host's path components joined by backslashes, keeping the host's letter
// case: 'C' and talven/out give "C:\talven\out".
std::string DosName(char letter, const fs::path& relative) {
  std::string name = std::string(1, letter) + ":";
  for (const fs::path& part : relative)
    name += "\\" + part.string();
  return name;
}

// Where a link leads: followed link by link to its end, or to the first name that is not
// there (where a file made through the link would be made), as a path made canonical as
// far as it exists. Nothing when it cannot be followed (a loop, a name too long).
std::optional<fs::path> WhereLinkLeads(const fs::path& link) {
  fs::path at = link;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    const fs::path target = fs::read_symlink(at, error);
    if (error)
      return std::nullopt;
    at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // The end: a name that exists, or one that a write would create. The folders on the
      // way may hold links of their own, which weakly_canonical follows.
      fs::path resolved = fs::weakly_canonical(at, error);
      if (error)
        return std::nullopt;
      return resolved;
    }
  }
  return std::nullopt;
}

// A regular file's identity, for counting the names it has inside the drives.
using FileIdentity = std::pair<dev_t, ino_t>;

struct Names {
  std::string first;   // the first name found, as DOS writes it
  nlink_t links = 0;   // the names the file has on its file system
  nlink_t inside = 0;  // the names found in the drive folders
};

}  // namespace

std::optional<std::string> FindOutwardLink(const MachineConfig& machine) {
  std::map<FileIdentity, Names> shared;
  for (const auto& [letter, drive] : machine.drives) {
    if (drive.noMedium)
      continue;
    std::error_code error;
    fs::path folder = fs::canonical(drive.folder, error);
    if (error)
      continue;  // a drive folder that is not there has nothing to mount either
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      struct stat st;
      if (::lstat(walk->path().c_str(), &st) != 0)
        continue;
      // Made only for the entries that may be named: most are neither links nor shared.
      auto name = [&] { return DosName(letter, walk->path().lexically_relative(folder)); };
      if (S_ISLNK(st.st_mode)) {
        // A link that dangles leads where a file written through it would be made.
        const std::optional<fs::path> target = WhereLinkLeads(walk->path());
        if (!target || !PathInside(*target, folder)) {
          std::error_code readError;
          fs::path written = fs::read_symlink(walk->path(), readError);
          return name() + " -> " + written.string() + " leads outside its drive";
        }
      } else if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
        Names& names = shared[{st.st_dev, st.st_ino}];
        if (names.first.empty())
          names.first = name();
        names.links = st.st_nlink;
        names.inside += 1;
      }
    }
  }
  // A file with a name outside the drives: DOS code that writes it changes that file too.
  for (const auto& [identity, names] : shared) {
    if (names.inside < names.links) {
      return names.first + " has " + std::to_string(names.links) +
             " names (hard links), some outside the machine's drives: a write to it changes "
             "them all";
    }
  }
  return std::nullopt;
}

}  // namespace talven
