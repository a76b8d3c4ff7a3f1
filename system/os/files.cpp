// Files, drives and paths: the file services of platform/os_services.h over the drive
// folders. Every path goes through DosPathResolver, so no service here opens, creates or
// removes anything outside a drive's folder.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/dos_path.h"
#include "system/os/dos_text.h"
#include "system/os/handle_table.h"
#include "system/os/system_folder.h"
#include "system/service_table.h"

namespace talven {

namespace {

TvResult ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return TV_ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return TV_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return TV_ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return TV_ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return TV_ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return TV_ERROR_FILENAME_EXCED_RANGE;
    case EBADF:
      return TV_ERROR_INVALID_HANDLE;
    default:
      return TV_ERROR_ACCESS_DENIED;  // EACCES, EPERM, EROFS, EISDIR, ELOOP, ...
  }
}

// Flushes an open folder, so that a file made, renamed or replaced in it is found there
// after a power loss. 0, or the code of the failure.
TvResult SyncFolder(int folder) {
  // A file system that cannot flush a folder (some cannot) has nothing more to give.
  if (::fsync(folder) != 0 && errno != EINVAL && errno != EROFS)
    return ErrorFromErrno(errno);
  return TV_NO_ERROR;
}

// The same for the folder that holds file.
TvResult SyncFolderOf(const std::filesystem::path& file) {
  FolderHandle folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder)
    return ErrorFromErrno(errno);
  return SyncFolder(folder.get());
}

// An open file, closed with the last reference. A file that the resolver opened by the
// short way goes back to it then (CloseExact), which may keep its descriptor for the next
// open of the same path; such a file is read at positions of its own, since a descriptor
// taken again stands wherever its last reader left it. Any other descriptor is closed.
class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  // A file opened for writing: its close makes it durable, in its folder too.
  OpenedFile(int fd, std::filesystem::path written) : fd_(fd), written_(std::move(written)) {}
  explicit OpenedFile(DosPathResolver::OpenedExact&& exact)
      : fd_(exact.fd), sizeAtOpen_(static_cast<int64_t>(exact.size)), exact_(std::move(exact)) {}
  ~OpenedFile() {
    if (exact_.fd >= 0)
      CloseExact(exact_);
    else
      ::close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int fd() const { return fd_; }

  // For a file opened for writing: its bytes and its entry in its folder flushed to disk, so
  // that what a caller closed is there after a power loss too (a record that names copies
  // must not name empty ones). 0, or the code of the flush that failed.
  TvResult MakeDurable() {
    if (written_.empty())
      return TV_NO_ERROR;
    if (::fsync(fd_) != 0)
      return ErrorFromErrno(errno);
    return SyncFolderOf(written_);
  }

  // Reads what the next bytes of the file hold, as read(2) does.
  ssize_t ReadSome(void* to, size_t count) {
    if (exact_.fd < 0)
      return ::read(fd_, to, count);
    std::lock_guard lock(positionMutex_);
    ssize_t n = ::pread(fd_, to, count, position_);
    if (n > 0)
      position_ += n;
    return n;
  }

  // The size the open saw, for the first query only (-1 when there is none): a reader
  // asks for the size right after the open, and the look that the open took has just
  // told it. Any later query asks the file again.
  int64_t TakeSizeAtOpen() { return sizeAtOpen_.exchange(-1, std::memory_order_relaxed); }

 private:
  int fd_;
  std::filesystem::path written_;  // the host file, for a file opened for writing
  std::atomic<int64_t> sizeAtOpen_{-1};
  DosPathResolver::OpenedExact exact_;  // fd -1 when the file was not opened by the short way
  std::mutex positionMutex_;
  off_t position_ = 0;
};

struct FileTable {
  HandleTable<OpenedFile> handles{1024};
};

FileTable& Files() {
  return Immortal<FileTable>();
}

// Opens a resolved file. Only regular files are opened: a FIFO or device node placed in a
// drive folder would block or reach hardware. The resolver's walk has already looked at the
// entry (lstat, or stat of a link's checked target), so no second look is taken here: a
// look of its own would leave the same window before the open. O_NOFOLLOW: the resolver
// has already put the link's checked target in place of any link, so a link here was
// planted since.
TvResult OpenHost(const HostPath& file, int flags, int& fd) {
  if (file.exists && !file.isRegular)
    return TV_ERROR_ACCESS_DENIED;
  fd = ::open(file.host.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return ErrorFromErrno(errno);
  return TV_NO_ERROR;
}

// Reads or writes count bytes, going on after short transfers: a transfer is whole
// unless the file ends or the disk fails.
template <class Transfer>
TvResult Whole(Transfer transfer, uint32_t count, uint32_t* actual) {
  uint32_t done = 0;
  TvResult rc = TV_NO_ERROR;
  while (done < count) {
    ssize_t n = transfer(done, count - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      rc = ErrorFromErrno(errno);
      break;
    }
    if (n == 0)
      break;  // end of file
    done += static_cast<uint32_t>(n);
  }
  if (actual)
    *actual = done;
  return rc;
}

std::string_view PathText(const char* path) {
  return CallerText(path, kMaxDosPath);
}

// Whether every name of the DOS path is one that DOS programs see as it stands ("." and
// ".." aside).
bool SeenByDos(std::string_view dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':')
    dosPath.remove_prefix(2);
  while (!dosPath.empty()) {
    size_t end = dosPath.find_first_of("\\/");
    std::string_view name = dosPath.substr(0, end);
    dosPath = end == std::string_view::npos ? std::string_view() : dosPath.substr(end + 1);
    if (!name.empty() && name != "." && name != ".." && !IsShortDosName(name))
      return false;
  }
  return true;
}

// A hidden name for a copy on its way to its target's name: .talven-copy-PID-N, N new at
// every call.
std::string HiddenCopyName() {
  static std::atomic<unsigned> counter{0};
  return ".talven-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// A new file beside target, not yet named: O_TMPFILE where the file system has it, else a
// hidden name of its own (written into name). -1 when neither can be made.
int OpenBeside(int folder, std::string& name) {
  name.clear();
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0)
    return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
    return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HiddenCopyName();
    fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// Copies the open file in over target durably, as package managers replace files: the bytes
// go into a new file beside the target, which is flushed, renamed over the target and its
// folder flushed. However the process or the machine ends, the target is the old file or
// the whole copy, never a part of one; a full disk leaves the old file as it was.
TvResult CopyDurably(int in, const HostPath& to) {
  const std::filesystem::path folderPath = to.host.parent_path();
  const std::string targetName = to.host.filename().string();
  FolderHandle folderHandle(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderHandle)
    return ErrorFromErrno(errno);
  const int folder = folderHandle.get();
  std::string tempName;
  int out = OpenBeside(folder, tempName);
  if (out < 0)
    return ErrorFromErrno(errno);
  OpenedFile output(out);
  // The name goes again on every failure below; an unnamed file goes with its descriptor.
  auto fail = [&](TvResult rc) {
    if (!tempName.empty())
      ::unlinkat(folder, tempName.c_str(), 0);
    return rc;
  };
  // The target's permissions stay the target's.
  struct stat existing;
  if (to.exists && ::stat(to.host.c_str(), &existing) == 0)
    ::fchmod(out, existing.st_mode & 07777);
  // On the heap: the caller may be a thread with a stack of a few KiB.
  std::vector<char> buffer(65536);
  char* chunk = buffer.data();
  for (;;) {
    ssize_t n = ::read(in, chunk, buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(ErrorFromErrno(errno));
    if (n == 0)
      break;
    uint32_t written = 0;
    TvResult rc =
        Whole([&](uint32_t done, uint32_t left) { return ::write(out, chunk + done, left); },
              static_cast<uint32_t>(n), &written);
    if (rc)
      return fail(rc);
    if (written != static_cast<uint32_t>(n))
      return fail(TV_ERROR_DISK_FULL);
  }
  if (::fsync(out) != 0)
    return fail(ErrorFromErrno(errno));
  if (tempName.empty()) {
    // The unnamed file gets a hidden name of its own for the rename (a link cannot
    // replace a file); were this process killed right here, that name would be left.
    tempName = HiddenCopyName();
    const std::string self = "/proc/self/fd/" + std::to_string(out);
    if (::linkat(AT_FDCWD, self.c_str(), folder, tempName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      tempName.clear();
      return ErrorFromErrno(error);
    }
  }
  if (::renameat(folder, tempName.c_str(), folder, targetName.c_str()) != 0)
    return fail(ErrorFromErrno(errno));
  tempName.clear();
  return SyncFolder(folder);
}

}  // namespace

}  // namespace talven

using namespace talven;

TvResult QueryBootDrive(uint32_t* driveNumber) {
  if (auto fault = FaultFor(Service::QueryBootDrive))
    return *fault;
  if (!driveNumber)
    return TV_ERROR_INVALID_PARAMETER;
  *driveNumber = static_cast<uint32_t>(CurrentMachine().bootDrive - 'A' + 1);
  return TV_NO_ERROR;
}

TvResult SetHardErrorPopups(uint32_t onOrOff) {
  if (auto fault = FaultFor(Service::SetHardErrorPopups))
    return *fault;
  if (onOrOff != TV_HARDERROR_OFF && onOrOff != TV_HARDERROR_ON) {
    return TV_ERROR_INVALID_PARAMETER;
  }
  SetHardErrorPopupsOn(onOrOff == TV_HARDERROR_ON);
  return TV_NO_ERROR;
}

TvResult QueryPathInfo(const char* path) {
  if (auto fault = FaultFor(Service::QueryPathInfo))
    return *fault;
  if (!path)
    return TV_ERROR_INVALID_PARAMETER;
  HostPath file;
  return DosPathResolver(CurrentMachine()).Resolve(PathText(path), PathUse::Existing, file);
}

TvResult SearchPath(const char* envName, const char* fileName, char* buffer,
                    uint32_t bufferLength) {
  if (auto fault = FaultFor(Service::SearchPath))
    return *fault;
  if (!envName || !fileName || !buffer)
    return TV_ERROR_INVALID_PARAMETER;
  const MachineConfig& machine = CurrentMachine();
  // The machine's DOS environment holds one variable, PATH.
  if (!EqualsIgnoreCase(CallerText(envName, 64), "PATH"))
    return TV_ERROR_ENVVAR_NOT_FOUND;
  std::string_view name = PathText(fileName);
  if (name.empty())
    return TV_ERROR_INVALID_NAME;
  if (name.size() > kMaxDosPath)
    return TV_ERROR_FILENAME_EXCED_RANGE;
  // The name is looked for in each directory: it may not carry a drive or a root of its
  // own, which would make the directories meaningless.
  if (name.find(':') != std::string_view::npos || name.front() == '\\' || name.front() == '/') {
    return TV_ERROR_INVALID_NAME;
  }
  DosPathResolver resolver(machine);
  std::string_view dirs = machine.path;
  while (!dirs.empty()) {
    size_t end = dirs.find(';');
    std::string_view dir = dirs.substr(0, end);
    dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
    while (!dir.empty() && dir.front() == ' ')
      dir.remove_prefix(1);
    while (!dir.empty() && dir.back() == ' ')
      dir.remove_suffix(1);
    if (dir.empty())
      continue;
    // The result is the directory as PATH writes it, then the name as the caller wrote it
    // ("D:\TOOLS" and "SVGA.EXE" give "D:\TOOLS\SVGA.EXE").
    std::string candidate(dir);
    if (candidate.back() != '\\' && candidate.back() != '/' && candidate.back() != ':') {
      candidate += '\\';
    }
    candidate += name;
    // A directory or a name that DOS programs do not see under that name (not a short
    // name, such as "C:\\PROGRAM FILES" or "SVGADRIVER.EXE") would give a path that the DOS
    // session cannot run: DOS has no such entry there.
    if (!SeenByDos(candidate))
      continue;
    HostPath file;
    if (resolver.Resolve(candidate, PathUse::Existing, file) != TV_NO_ERROR || file.isDirectory) {
      continue;  // absent here, or this directory cannot be read: the next one
    }
    return CopyToBuffer(candidate, buffer, bufferLength);
  }
  return TV_ERROR_FILE_NOT_FOUND;
}

namespace {

// The source (which must exist) and the target (which may be new) of a copy or a move, both
// files: 0, or the error that ends the service.
TvResult ResolveSourceAndTarget(const char* source, PathUse sourceUse, const char* target,
                                HostPath& from, HostPath& to) {
  if (!source || !target)
    return TV_ERROR_INVALID_PARAMETER;
  DosPathResolver resolver(CurrentMachine());
  if (TvResult rc = resolver.Resolve(PathText(source), sourceUse, from))
    return rc;
  if (from.isDirectory)
    return TV_ERROR_ACCESS_DENIED;
  if (TvResult rc = resolver.Resolve(PathText(target), PathUse::Create, to))
    return rc;
  // Only a regular file is replaced: a FIFO or a device in the target's place is refused,
  // as an open of it would be.
  if (to.isDirectory || (to.exists && !to.isRegular))
    return TV_ERROR_ACCESS_DENIED;
  return TV_NO_ERROR;
}

}  // namespace

TvResult CopyFile(const char* source, const char* target) {
  if (auto fault = FaultFor(Service::CopyFile))
    return *fault;
  HostPath from;
  HostPath to;
  if (TvResult rc = ResolveSourceAndTarget(source, PathUse::Existing, target, from, to))
    return rc;
  int in = -1;
  if (TvResult rc = OpenHost(from, O_RDONLY, in))
    return rc;
  OpenedFile input(in);
  if (to.exists) {
    // A copy onto itself would truncate the only copy: the file is already what the copy
    // would leave, so there is nothing to do.
    struct stat a, b;
    if (::fstat(in, &a) == 0 && ::stat(to.host.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return TV_NO_ERROR;
    }
  }
  return CopyDurably(in, to);
}

TvResult DeleteFile(const char* path) {
  if (auto fault = FaultFor(Service::DeleteFile))
    return *fault;
  if (!path)
    return TV_ERROR_INVALID_PARAMETER;
  HostPath file;
  if (TvResult rc =
          DosPathResolver(CurrentMachine()).Resolve(PathText(path), PathUse::Name, file)) {
    return rc;
  }
  if (file.isDirectory)
    return TV_ERROR_ACCESS_DENIED;
  // A descriptor kept open for the next read of a file would keep a removed file's space
  // taken: a detection removes its old mode data file before a session that may need that
  // space for the new one.
  CloseKeptReads();
  if (::unlink(file.host.c_str()) != 0)
    return ErrorFromErrno(errno);
  return TV_NO_ERROR;
}

TvResult MoveFile(const char* source, const char* target) {
  if (auto fault = FaultFor(Service::MoveFile))
    return *fault;
  // The source by its own name: a link is moved as the link.
  HostPath from;
  HostPath to;
  if (TvResult rc = ResolveSourceAndTarget(source, PathUse::Name, target, from, to))
    return rc;
  // DOS renames within a drive; two drives may well be folders of one host file system,
  // where rename(2) would move the file between them.
  if (from.drive != to.drive)
    return TV_ERROR_NOT_SAME_DEVICE;
  // As for a delete: a descriptor kept for the next read of the replaced target would keep
  // its space taken.
  CloseKeptReads();
  if (::rename(from.host.c_str(), to.host.c_str()) != 0)
    return ErrorFromErrno(errno);
  return TV_NO_ERROR;
}

TvResult QueryCurrentDir(uint32_t driveNumber, char* buffer, uint32_t bufferLength) {
  if (auto fault = FaultFor(Service::QueryCurrentDir))
    return *fault;
  if (!buffer)
    return TV_ERROR_INVALID_PARAMETER;
  const MachineConfig& machine = CurrentMachine();
  // Drive 0 is the current drive, which on this machine is the boot drive.
  if (driveNumber > 26)
    return TV_ERROR_INVALID_DRIVE;
  char letter = driveNumber == 0 ? machine.bootDrive : static_cast<char>('A' + driveNumber - 1);
  if (TvResult rc = DosPathResolver(machine).ProbeDrive(letter))
    return rc;
  auto current = machine.currentDirs.find(letter);
  return CopyToBuffer(current == machine.currentDirs.end() ? "" : current->second, buffer,
                      bufferLength);
}

TvResult OpenFile(const char* path, uint32_t kind, TvFile* file) {
  if (auto fault = FaultFor(Service::OpenFile))
    return *fault;
  if (!path || !file)
    return TV_ERROR_INVALID_PARAMETER;
  if (kind != TV_OPEN_READ_EXISTING && kind != TV_OPEN_CREATE_REPLACE) {
    return TV_ERROR_INVALID_PARAMETER;
  }
  bool create = kind == TV_OPEN_CREATE_REPLACE;
  DosPathResolver resolver(CurrentMachine());
  HostPath target;
  // A file to be read is opened by the resolver where its path allows the short way; the
  // size that its look at the open file saw is kept for the first QueryFileSize.
  DosPathResolver::OpenedExact exact;
  TvResult resolved = create ? resolver.Resolve(PathText(path), PathUse::Create, target)
                             : resolver.ResolveForReading(PathText(path), target, exact);
  if (resolved)
    return resolved;
  std::shared_ptr<OpenedFile> opened;
  if (exact.fd >= 0) {
    opened = std::make_shared<OpenedFile>(std::move(exact));
  } else {
    if (target.isDirectory)
      return TV_ERROR_ACCESS_DENIED;
    int fd = -1;
    if (TvResult rc = OpenHost(target, create ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY, fd)) {
      return rc;
    }
    opened =
        create ? std::make_shared<OpenedFile>(fd, target.host) : std::make_shared<OpenedFile>(fd);
  }
  TvFile handle = Files().handles.Add(std::move(opened));
  if (!handle)
    return TV_ERROR_TOO_MANY_OPEN_FILES;  // the descriptor closed with it
  *file = handle;
  return TV_NO_ERROR;
}

TvResult ReadFile(TvFile file, void* buffer, uint32_t count, uint32_t* actual) {
  if (auto fault = FaultFor(Service::ReadFile))
    return *fault;
  if (actual)
    *actual = 0;
  std::shared_ptr<OpenedFile> opened = Files().handles.Get(file);
  if (!opened)
    return TV_ERROR_INVALID_HANDLE;
  if (!buffer && count > 0)
    return TV_ERROR_INVALID_PARAMETER;
  char* bytes = static_cast<char*>(buffer);
  TvResult rc =
      Whole([&](uint32_t done, uint32_t left) { return opened->ReadSome(bytes + done, left); },
            count, actual);
  // A file opened for reading only cannot be written, and the other way round; the host
  // says EBADF for both.
  if (rc == TV_ERROR_INVALID_HANDLE)
    return TV_ERROR_ACCESS_DENIED;
  return rc;
}

TvResult WriteFile(TvFile file, const void* buffer, uint32_t count, uint32_t* actual) {
  if (auto fault = FaultFor(Service::WriteFile))
    return *fault;
  if (actual)
    *actual = 0;
  std::shared_ptr<OpenedFile> opened = Files().handles.Get(file);
  if (!opened)
    return TV_ERROR_INVALID_HANDLE;
  if (!buffer && count > 0)
    return TV_ERROR_INVALID_PARAMETER;
  const char* bytes = static_cast<const char*>(buffer);
  TvResult rc =
      Whole([&](uint32_t done, uint32_t left) { return ::write(opened->fd(), bytes + done, left); },
            count, actual);
  if (rc == TV_ERROR_INVALID_HANDLE)
    return TV_ERROR_ACCESS_DENIED;
  return rc;
}

TvResult CloseFile(TvFile file) {
  if (auto fault = FaultFor(Service::CloseFile))
    return *fault;
  std::shared_ptr<OpenedFile> opened = Files().handles.Remove(file);
  if (!opened)
    return TV_ERROR_INVALID_HANDLE;
  return opened->MakeDurable();
}

TvResult QueryFileSize(TvFile file, uint32_t* size) {
  if (auto fault = FaultFor(Service::QueryFileSize))
    return *fault;
  if (!size)
    return TV_ERROR_INVALID_PARAMETER;
  std::shared_ptr<OpenedFile> opened = Files().handles.Get(file);
  if (!opened)
    return TV_ERROR_INVALID_HANDLE;
  int64_t bytes = opened->TakeSizeAtOpen();
  if (bytes < 0) {
    struct stat st;
    if (::fstat(opened->fd(), &st) != 0)
      return ErrorFromErrno(errno);
    bytes = static_cast<int64_t>(st.st_size);
  }
  // A size beyond 32 bits cannot be told; reporting a cut size would mislead the reader.
  if (static_cast<uint64_t>(bytes) > 0xFFFFFFFFu)
    return TV_ERROR_BUFFER_OVERFLOW;
  *size = static_cast<uint32_t>(bytes);
  return TV_NO_ERROR;
}

TvResult QueryBlockSize(const void* block, uint32_t* size) {
  if (auto fault = FaultFor(Service::QueryBlockSize))
    return *fault;
  if (!size)
    return TV_ERROR_INVALID_PARAMETER;
  size_t usable = block ? ::malloc_usable_size(const_cast<void*>(block)) : 0;
  *size = usable > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(usable);
  return TV_NO_ERROR;
}
