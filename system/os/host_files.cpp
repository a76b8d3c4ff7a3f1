// Host files of a machine or a run (host_files.h).
#include "system/os/host_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace talven {

namespace fs = std::filesystem;

namespace {

// The machine directory, when it holds the file.
std::optional<fs::path> HoldingMachine(const fs::path& absolute, const fs::path& directory) {
  // Without a machine directory there is no holder, and OpenHostFile then follows a link wherever
  // it leads.
  if (directory.empty())
    return std::nullopt;
  std::error_code error;
  fs::path machine = fs::weakly_canonical(directory, error);
  if (error)
    return std::nullopt;
  // Only the parent is resolved, since the last name may be the link being judged: resolving
  // /m/logs/x itself would tell where its target lies, not where the link does.
  fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
  if (error || !PathInside(parent, machine))
    return std::nullopt;
  return machine;
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode))
    return "is a FIFO, not a regular file";
  if (S_ISDIR(mode))
    return "is a directory, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "is a device, not a regular file";
  if (S_ISSOCK(mode))
    return "is a socket, not a regular file";
  return "is not a regular file";
}

// The file systems whose files are the kernel's interfaces rather than data.
bool IsKernelFileSystem(decltype(statfs::f_type) type) {
  // As the 32 bits the magic numbers have: f_type is a signed word in the 32-bit build.
  switch (static_cast<uint32_t>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PathInside(const fs::path& path, const fs::path& folder) {
  // Whole components are compared, so /a/bc is not inside /a/b, while a folder is inside itself.
  // Nothing is resolved here: links and ".." must be gone from both paths beforehand.
  auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

int OpenHostFile(const fs::path& file, HostFileUse use, const fs::path& machine, std::string& why) {
  std::error_code error;
  fs::path path = fs::absolute(file, error);
  if (error) {
    why = error.message();
    return -1;
  }
  // A link as the last name is followed only while it stays in the machine that holds it;
  // the open then names the target itself, with O_NOFOLLOW.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    fs::path target = fs::weakly_canonical(path, error);
    if (error) {
      why = "a link that cannot be followed";
      return -1;
    }
    if (std::optional<fs::path> holder = HoldingMachine(path, machine);
        holder && !PathInside(target, *holder)) {
      why = "is a link that leads outside the machine (to " + target.string() + ")";
      return -1;
    }
    path = target;
  }
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  flags |= use == HostFileUse::Read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    why = errno == ELOOP   ? "is a link"
          : errno == ENXIO ? "is a FIFO, not a regular file"
                           : std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = KindOf(st.st_mode);
    close(fd);
    return -1;
  }
  // The kernel's own files look regular but are none: /proc/self/mem takes writes that go
  // nowhere a log can be read back from, /sys files change the system.
  if (struct statfs where; fstatfs(fd, &where) == 0 && IsKernelFileSystem(where.f_type)) {
    why = "is a file of the kernel (/proc, /sys), not a regular file";
    close(fd);
    return -1;
  }
  // A regular file: the reads and writes may wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> ReadHostFile(const fs::path& file, const fs::path& machine,
                                        std::string& why, size_t limit) {
  int fd = OpenHostFile(file, HostFileUse::Read, machine, why);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0)
      break;
    if (text.size() + static_cast<size_t>(n) > limit) {
      why = "longer than " + std::to_string(limit) + " bytes" +
            (limit % (1 << 20) == 0 ? " (" + std::to_string(limit >> 20) + " MiB)" : "");
      close(fd);
      return std::nullopt;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

std::FILE* AppendHostFile(const fs::path& file, const fs::path& machine, std::string& why) {
  int fd = OpenHostFile(file, HostFileUse::Append, machine, why);
  if (fd < 0)
    return nullptr;
  std::FILE* stream = fdopen(fd, "a");
  // A successful fdopen hands the descriptor to the stream, whose fclose closes it; on failure it
  // is still owned here.
  if (!stream) {
    why = std::strerror(errno);
    close(fd);
  }
  return stream;
}

}  // namespace talven
