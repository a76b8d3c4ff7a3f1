// The system's own folders (system_folder.h).
#include "system/os/system_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/machine.h"

namespace talven {

namespace fs = std::filesystem;

FolderHandle::~FolderHandle() {
  if (fd_ >= 0)
    ::close(fd_);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// What stands at name in the folder, in words, for a name that is not a folder.
std::string NotAFolder(int folder, const char* name) {
  struct stat st;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::strerror(errno);
  if (S_ISLNK(st.st_mode))
    return "is a link, not a folder";
  return "is not a folder";
}

// The folder name in parent, made when missing, never through a link.
int OpenOrMake(int parent, const char* name, const fs::path& shown, std::string& why, int& error) {
  if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
    error = errno;
    why = shown.string() + ": " + std::strerror(errno);
    return -1;
  }
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    why = shown.string() + " " +
          (errno == ELOOP || errno == ENOTDIR ? NotAFolder(parent, name) : std::strerror(errno));
  }
  return fd;
}

}  // namespace

FolderHandle OpenSystemFolder(const fs::path& base, std::string_view sub, std::string& why,
                              int& error) {
  FolderHandle at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) {
    error = errno;
    why = base.string() + ": " + std::strerror(errno);
    return {};
  }
  fs::path shown = base / kSystemFolderName;
  FolderHandle folder(
      OpenOrMake(at.get(), std::string(kSystemFolderName).c_str(), shown, why, error));
  if (!folder || sub.empty())
    return folder;
  const std::string name(sub);
  return FolderHandle(OpenOrMake(folder.get(), name.c_str(), shown / name, why, error));
}

std::optional<std::string> LookAtSystemFolder(const fs::path& base, std::string_view sub) {
  fs::path at = base;
  for (std::string_view name : {kSystemFolderName, sub}) {
    if (name.empty())
      break;
    const fs::path folder = at / std::string(name);
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        return folder.string() + " is a link, not a folder";
      if (!S_ISDIR(st.st_mode))
        return folder.string() + " is not a folder";
      at = folder;
      continue;
    }
    if (errno != ENOENT)
      return folder.string() + ": " + std::strerror(errno);
    // Missing: made by the first use, if its parent takes a new folder.
    if (::access(at.c_str(), W_OK) != 0)
      return folder.string() + ": " + std::strerror(errno);
    struct statvfs space;
    if (::statvfs(at.c_str(), &space) == 0 && space.f_favail == 0 && space.f_files != 0)
      return folder.string() + ": " + std::strerror(ENOSPC);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> SystemFolderProblem(const fs::path& base) {
  const fs::path folder = base / kSystemFolderName;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0)
    return std::nullopt;  // made when first needed
  if (S_ISDIR(st.st_mode))
    return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ignored;
    return folder.string() + " is a link (to " + fs::read_symlink(folder, ignored).string() +
           "), not a folder: the system keeps its locks there; remove it";
  }
  return folder.string() + " is not a folder: the system keeps its locks there; remove it";
}

fs::path QueueLockBase() {
  return QueueLockBaseOf(CurrentMachine());
}

fs::path QueueLockBaseOf(const MachineConfig& machine) {
  auto boot = machine.drives.find(machine.bootDrive);
  if (boot == machine.drives.end() || boot->second.noMedium)
    return machine.directory;
  return boot->second.folder;
}

}  // namespace talven
