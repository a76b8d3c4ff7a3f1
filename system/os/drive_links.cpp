// Links that lead out of a drive folder (drive_links.h).
#include "system/os/drive_links.h"

#include "system/os/host_files.h"

#include <filesystem>
#include <system_error>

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

}  // namespace

std::optional<std::string> FindOutwardLink(const MachineConfig& machine) {
  for (const auto& [letter, drive] : machine.drives) {
    if (drive.noMedium)
      continue;
    std::error_code error;
    // Link targets are compared in resolved form, so the folder must be resolved too; with a link
    // in its own path, targets that stay inside would otherwise look outside.
    fs::path folder = fs::canonical(drive.folder, error);
    if (error)
      continue;  // a drive folder that is not there has nothing to mount either
    // Linked directories are not descended into by default, so a loop of links cannot trap the
    // walk.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      if (!walk->is_symlink(error))
        continue;
      std::error_code followError;
      fs::path target = fs::weakly_canonical(walk->path(), followError);
      if (followError || !PathInside(target, folder)) {
        std::error_code readError;
        // The link's own text is reported, which may be relative, rather than the resolved target.
        fs::path written = fs::read_symlink(walk->path(), readError);
        return DosName(letter, walk->path().lexically_relative(folder)) + " -> " + written.string();
      }
    }
  }
  return std::nullopt;
}

}  // namespace talven
