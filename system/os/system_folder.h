// The system's own folders: ".talven" in a machine directory (shared segments) and in the
// boot drive's folder (the lock files of named queues), and the folders below it.
//
// They are opened one name at a time, each with O_NOFOLLOW and O_DIRECTORY, and made when
// missing: a ".talven" (or a folder in it) that is a link, a file or anything but a folder
// is refused, never followed, so that no lock or segment file is made where a link points
// (outside the machine, or onto another machine's locks).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talven {

// The name of the system's folder.
inline constexpr std::string_view kSystemFolderName = ".talven";

// An open directory, closed with the object.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// base/.talven/sub (sub may be empty: .talven itself), opened and made when missing. On
// failure an empty handle, the errno in error and the reason in why, naming the folder
// ("/m/.talven is a link, not a folder", "/m/.talven/queues: Read-only file system").
FolderHandle OpenSystemFolder(const std::filesystem::path& base, std::string_view sub,
                              std::string& why, int& error);

// What OpenSystemFolder would say, found without making anything: why base/.talven/sub
// could not be opened or made now (a link, a file, a read-only or full file system where a
// folder is missing); nothing when it could.
std::optional<std::string> LookAtSystemFolder(const std::filesystem::path& base,
                                              std::string_view sub);

// Why base/.talven cannot be the system's folder, when it is there and is not a folder
// (a link, a file): a machine with such a thing is refused when it is read.
std::optional<std::string> SystemFolderProblem(const std::filesystem::path& base);

// Where the lock files of the current machine's queue names live: the boot drive's folder
// (so that machines that boot from one folder share them), or the machine directory when
// the boot drive has no medium.
std::filesystem::path QueueLockBase();
struct MachineConfig;
std::filesystem::path QueueLockBaseOf(const MachineConfig& machine);

}  // namespace talven
