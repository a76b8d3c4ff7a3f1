// Machine-wide shared segments: the lock protocol between processes (SegmentMapping), the
// table of this process's mappings that lets several threads share them (SegmentTable),
// and the C form that the module calls.
//
// The protocol, for a process that maps segment NAME:
//   1. Take NAME.lock exclusively (blocking). Whoever holds it is either mapping the
//      segment or initialising it; nobody else changes the users lock meanwhile.
//   2. Try an exclusive flock on NAME.seg without waiting. Getting it means that no live
//      process has the segment mapped: zero the file, map it, and tell the caller to
//      initialise it. The caller's "ready" turns the lock into a shared one and only
//      then lets go of NAME.lock.
//   3. Otherwise take a shared flock on NAME.seg, map it, and let go of NAME.lock.
// An exclusive flock on NAME.seg is held only by an initialiser, and an initialiser holds
// NAME.lock, so a process at step 3 never joins a half-initialised segment.
#include "system/os/shared_segment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shared_segment.h"
#include "system/machine.h"
#include "system/os/handle_table.h"
#include "system/os/system_folder.h"
#include "system/service_table.h"

namespace talven {
namespace {

TvResult ErrorFromErrno(int error) {
  switch (error) {
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return TV_ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return TV_ERROR_TOO_MANY_OPEN_FILES;
    case ENOENT:
    case ENOTDIR:
      return TV_ERROR_PATH_NOT_FOUND;
    default:
      // EACCES, EPERM and EROFS, ELOOP for a link where a segment file belongs, and file
      // systems that cannot lock or map files: the machine's folder cannot hold segments.
      return TV_ERROR_ACCESS_DENIED;
  }
}

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }

  int get() const { return fd_; }

  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

// flock, tried again when a signal interrupts the wait. 0, or -1 with errno.
int Flock(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

TvResult OpenSegmentFile(const std::filesystem::path& file, FileDescriptor& out) {
  // O_NOFOLLOW: a link planted in the machine's folder must not make us truncate and map
  // some other file. O_CLOEXEC: programs that the machine starts do not inherit the locks.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return ErrorFromErrno(errno);
  out = FileDescriptor(fd);
  return TV_NO_ERROR;
}

// Opens file again as out, a second open file of the same file as opened: a file put in its
// place between the two opens (renamed there) is refused, since its lock would not be the
// lock of these bytes.
TvResult ReopenSameFile(const std::filesystem::path& file, const FileDescriptor& opened,
                        FileDescriptor& out) {
  TvResult rc = OpenSegmentFile(file, out);
  if (rc != TV_NO_ERROR)
    return rc;
  struct stat first, second;
  if (::fstat(opened.get(), &first) != 0 || ::fstat(out.get(), &second) != 0)
    return ErrorFromErrno(errno);
  if (first.st_dev != second.st_dev || first.st_ino != second.st_ino)
    return TV_ERROR_ACCESS_DENIED;
  return TV_NO_ERROR;
}

// Makes the file size bytes of zeros, every block of them reserved: whatever it holds was
// left by processes that have ended. The blocks are reserved now, so that a full disk fails
// here and not as a SIGBUS on some later write into the mapping.
TvResult StartFromZeros(int fd, uint32_t size) {
  // A file of that size (what the last users left) is zeroed where it lies, its blocks
  // kept: cutting it to nothing and reserving them again makes the file system free and
  // allocate them anew, a quarter of a millisecond on ext4 and now and then a wait of tens
  // of milliseconds for the journal. A file system that cannot zero a range goes the long
  // way, which also says why a reservation fails.
  struct stat status;
  if (::fstat(fd, &status) != 0)
    return ErrorFromErrno(errno);
  if (static_cast<uint64_t>(status.st_size) == size &&
      ::fallocate(fd, FALLOC_FL_ZERO_RANGE, 0, size) == 0) {
    return TV_NO_ERROR;
  }
  if (::ftruncate(fd, 0) != 0)
    return ErrorFromErrno(errno);
  int error = ::posix_fallocate(fd, 0, size);
  if (error != 0)
    return ErrorFromErrno(error);
  return TV_NO_ERROR;
}

// This process's mapping of one segment, and the locks that go with it.
class SegmentMapping {
 public:
  SegmentMapping(FileDescriptor users, FileDescriptor initLock, std::byte* base, uint32_t size)
      : users_(std::move(users)), initLock_(std::move(initLock)), base_(base), size_(size) {}
  SegmentMapping(const SegmentMapping&) = delete;
  SegmentMapping& operator=(const SegmentMapping&) = delete;

  ~SegmentMapping() {
    ::munmap(base_, size_);
    // The users lock goes before the init lock: a mapper that gets the init lock while an
    // abandoned initialiser still held the users lock exclusively would otherwise wait and
    // then join a half-initialised segment.
    users_.Close();
    ReleaseInitLock();
  }

  // Maps segment fileName in folder. With first set, this process is alone with it: the
  // bytes are zero and the init lock stays held until Ready.
  static TvResult Open(const std::filesystem::path& folder, const std::string& fileName,
                       uint32_t size, std::unique_ptr<SegmentMapping>& out, bool& first);

  std::byte* base() const { return base_; }
  uint32_t size() const { return size_; }

  // Ends the initialising: this process becomes one user among others.
  TvResult Ready() {
    // Converting a flock is not atomic (the exclusive lock goes, then the shared one is
    // taken), which is harmless: nobody tries the users lock without the init lock.
    if (Flock(users_.get(), LOCK_SH) != 0)
      return ErrorFromErrno(errno);
    ReleaseInitLock();
    return TV_NO_ERROR;
  }

 private:
  void ReleaseInitLock() {
    // Unlocked explicitly, not just closed: a child forked meanwhile shares the open file
    // and would otherwise keep the lock, and every later mapper waiting, while it lives.
    if (initLock_.get() >= 0)
      ::flock(initLock_.get(), LOCK_UN);
    initLock_.Close();
  }

  // NAME.seg opened for its users lock alone, shared (exclusive while initialising). The
  // mapping is made through another open of the file: a mapping keeps its open file alive,
  // and with it any flock on it, for as long as the process's memory lives, which can be a
  // moment beyond the process's end (while another process reads its /proc files, say). A
  // lock on a descriptor that is never mapped goes when the descriptor is closed, at the
  // latest when the process ends, before its parent hears of the end.
  FileDescriptor users_;
  FileDescriptor initLock_;  // NAME.lock: held only while initialising
  std::byte* base_;
  uint32_t size_;
};

TvResult SegmentMapping::Open(const std::filesystem::path& folder, const std::string& fileName,
                              uint32_t size, std::unique_ptr<SegmentMapping>& out, bool& first) {
  // The folders on the way are made and looked at one name at a time: a .talven or a
  // segments folder that is a link would put the segment's files wherever it points.
  {
    std::string why;
    int error = 0;
    if (!OpenSystemFolder(folder.parent_path().parent_path(), folder.filename().string(), why,
                          error)) {
      std::fprintf(stderr, "talven: shared segment %s cannot be mapped: %s\n", fileName.c_str(),
                   why.c_str());
      return ErrorFromErrno(error);
    }
  }

  // Declared before data, so that on every early return the users lock goes first.
  FileDescriptor initLock;
  TvResult rc = OpenSegmentFile(folder / (fileName + ".lock"), initLock);
  if (rc != TV_NO_ERROR)
    return rc;
  // 1. Wait while another process maps or initialises the segment.
  if (Flock(initLock.get(), LOCK_EX) != 0)
    return ErrorFromErrno(errno);

  FileDescriptor users;
  rc = OpenSegmentFile(folder / (fileName + ".seg"), users);
  if (rc != TV_NO_ERROR)
    return rc;

  bool alone = false;
  for (;;) {
    // 2. Alone with the segment?
    if (Flock(users.get(), LOCK_EX | LOCK_NB) == 0) {
      alone = true;
      break;
    }
    if (errno != EWOULDBLOCK)
      return ErrorFromErrno(errno);
    // 3. Join its users.
    if (Flock(users.get(), LOCK_SH | LOCK_NB) == 0)
      break;
    if (errno != EWOULDBLOCK)
      return ErrorFromErrno(errno);
    // Neither: an initialiser is ending. When a process is killed the kernel may drop its
    // init lock before its users lock; wait for that one too, then look again (it was the
    // only user, so the next try finds the segment free).
    if (Flock(users.get(), LOCK_SH) != 0)
      return ErrorFromErrno(errno);
    Flock(users.get(), LOCK_UN);
  }

  // The bytes, through an open file of their own (see users_), the same file as the lock's.
  FileDescriptor data;
  rc = ReopenSameFile(folder / (fileName + ".seg"), users, data);
  if (rc != TV_NO_ERROR)
    return rc;

  if (alone) {
    rc = StartFromZeros(data.get(), size);
    if (rc != TV_NO_ERROR)
      return rc;
  } else {
    struct stat status;
    if (::fstat(data.get(), &status) != 0)
      return ErrorFromErrno(errno);
    if (static_cast<uint64_t>(status.st_size) != size)
      return TV_ERROR_INVALID_PARAMETER;
  }

  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, data.get(), 0);
  if (base == MAP_FAILED)
    return ErrorFromErrno(errno);

  if (!alone) {
    ::flock(initLock.get(), LOCK_UN);
    initLock.Close();
  }
  out = std::make_unique<SegmentMapping>(std::move(users), std::move(initLock),
                                         static_cast<std::byte*>(base), size);
  first = alone;
  return TV_NO_ERROR;
}

// Where one segment lives, and the key of this process's table for it.
struct SegmentPlace {
  std::filesystem::path machine;  // canonical
  std::filesystem::path folder;
  std::string fileName;
  std::string key;
};

TvResult PlaceOf(const std::filesystem::path& machineDirectory, std::string_view name,
                 SegmentPlace& place) {
  std::optional<std::string> fileName = SegmentFileName(name);
  if (!fileName)
    return TV_ERROR_INVALID_NAME;
  // The canonical directory, so that two spellings of one machine share one mapping.
  std::error_code ec;
  std::filesystem::path directory = std::filesystem::canonical(machineDirectory, ec);
  if (ec)
    return TV_ERROR_PATH_NOT_FOUND;
  place.machine = directory;
  place.folder = SegmentFolder(directory);
  place.fileName = *fileName;
  place.key = (place.folder / *fileName).string();
  return TV_NO_ERROR;
}

// The segments mapped in this process. A segment is mapped once per process however many
// uses it has; a thread that wants a segment another thread of the process is opening or
// initialising waits for it, as another process would.
class SegmentTable {
 public:
  TvResult Acquire(const std::filesystem::path& machineDirectory, std::string_view name,
                   uint32_t size, std::byte** base, bool* first) {
    if (base == nullptr || first == nullptr)
      return TV_ERROR_INVALID_PARAMETER;
    if (size == 0 || size > TV_SEGMENT_SIZE_MAX)
      return TV_ERROR_INVALID_PARAMETER;
    SegmentPlace place;
    TvResult rc = PlaceOf(machineDirectory, name, place);
    if (rc != TV_NO_ERROR)
      return rc;

    std::unique_lock lock(mutex_);
    for (;;) {
      auto it = entries_.find(place.key);
      if (it == entries_.end())
        break;
      Entry& entry = it->second;
      if (entry.stage == Stage::kReady) {
        if (entry.mapping->size() != size)
          return TV_ERROR_INVALID_PARAMETER;
        ++entry.uses;
        entry.order = ++mapped_;
        *base = entry.mapping->base();
        *first = false;
        return TV_NO_ERROR;
      }
      // Waiting for ourselves would never end.
      if (entry.stage == Stage::kInitialising && entry.initialiser == std::this_thread::get_id()) {
        return TV_ERROR_INVALID_FUNCTION;
      }
      changed_.wait(lock);
    }

    // Open without the table's lock: it may wait for another process's initialiser, and
    // the other segments of this process must not wait with it. The entry in stage
    // kOpening keeps the other threads off this one.
    entries_[place.key].stage = Stage::kOpening;
    lock.unlock();
    std::unique_ptr<SegmentMapping> mapping;
    bool isFirst = false;
    rc = SegmentMapping::Open(place.folder, place.fileName, size, mapping, isFirst);
    lock.lock();

    auto it = entries_.find(place.key);
    if (rc != TV_NO_ERROR) {
      entries_.erase(it);
    } else {
      Entry& entry = it->second;
      entry.stage = isFirst ? Stage::kInitialising : Stage::kReady;
      entry.initialiser = std::this_thread::get_id();
      entry.uses = 1;
      entry.machine = place.machine;
      entry.fileName = place.fileName;
      entry.order = ++mapped_;
      *base = mapping->base();
      *first = isFirst;
      entry.mapping = std::move(mapping);
    }
    changed_.notify_all();
    return rc;
  }

  TvResult Ready(const std::filesystem::path& machineDirectory, std::string_view name) {
    SegmentPlace place;
    TvResult rc = PlaceOf(machineDirectory, name, place);
    if (rc != TV_NO_ERROR)
      return rc;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(place.key);
    if (it == entries_.end() || it->second.stage == Stage::kOpening) {
      return TV_ERROR_INVALID_HANDLE;
    }
    Entry& entry = it->second;
    if (entry.stage != Stage::kInitialising)
      return TV_ERROR_INVALID_FUNCTION;
    rc = entry.mapping->Ready();
    if (rc != TV_NO_ERROR)
      return rc;
    entry.stage = Stage::kReady;
    changed_.notify_all();
    return TV_NO_ERROR;
  }

  TvResult Release(const std::filesystem::path& machineDirectory, std::string_view name) {
    SegmentPlace place;
    TvResult rc = PlaceOf(machineDirectory, name, place);
    if (rc != TV_NO_ERROR)
      return rc;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(place.key);
    if (it == entries_.end() || it->second.stage == Stage::kOpening) {
      return TV_ERROR_INVALID_HANDLE;
    }
    // The last use unmaps. A segment given up while initialising has one use; its waiters
    // then open it afresh and one of them initialises it.
    if (--it->second.uses == 0) {
      entries_.erase(it);
      changed_.notify_all();
    }
    return TV_NO_ERROR;
  }

  // The machine on which this process has segment name mapped, for the C form, whose
  // SharedSegmentReady and UnmapSharedSegment name only the segment: a process that has
  // switched machines since it mapped it still reaches its own mapping. With the name
  // mapped on several machines, the current one (asked of current only then) has it if
  // it is among them, else the one mapped last.
  TvResult MachineWith(std::string_view name, const std::function<std::filesystem::path()>& current,
                       std::filesystem::path& machine) {
    std::optional<std::string> fileName = SegmentFileName(name);
    if (!fileName)
      return TV_ERROR_INVALID_NAME;
    std::lock_guard lock(mutex_);
    std::vector<const Entry*> found;
    for (const auto& [key, entry] : entries_) {
      if (entry.stage != Stage::kOpening && entry.fileName == *fileName)
        found.push_back(&entry);
    }
    if (found.empty())
      return TV_ERROR_INVALID_HANDLE;
    const Entry* chosen = found.front();
    if (found.size() > 1) {
      std::error_code ec;
      std::filesystem::path preferred = std::filesystem::canonical(current(), ec);
      for (const Entry* entry : found) {
        if (entry->order > chosen->order)
          chosen = entry;
      }
      for (const Entry* entry : found) {
        if (!ec && entry->machine == preferred)
          chosen = entry;
      }
    }
    machine = chosen->machine;
    return TV_NO_ERROR;
  }

 private:
  enum class Stage { kOpening, kInitialising, kReady };
  struct Entry {
    Stage stage = Stage::kOpening;
    std::thread::id initialiser;
    std::unique_ptr<SegmentMapping> mapping;
    uint32_t uses = 0;
    std::filesystem::path machine;  // canonical
    std::string fileName;
    uint64_t order = 0;  // when it was last mapped or used again, counted in mapped_
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;
  uint64_t mapped_ = 0;
};

// Never destroyed: a module unmaps its segments from its destructor, and at exit the
// modules' destructors run after the static objects of this library have been destroyed.
SegmentTable& Table() {
  return Immortal<SegmentTable>();
}

}  // namespace

std::filesystem::path SegmentFolder(const std::filesystem::path& machineDirectory) {
  return machineDirectory / ".talven" / "segments";
}

std::optional<std::string> SegmentFileName(std::string_view name) {
  if (name.empty() || name.size() > TV_SEGMENT_NAME_MAX)
    return std::nullopt;
  std::string fileName;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // ASCII only: the name becomes a file name, and the locale must not change it.
    bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    bool digit = u >= '0' && u <= '9';
    if (!letter && !digit && c != '_' && c != '-')
      return std::nullopt;
    fileName += (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
  }
  return fileName;
}

TvResult AcquireSegment(const std::filesystem::path& machineDirectory, std::string_view name,
                        uint32_t size, std::byte** base, bool* first) {
  return Table().Acquire(machineDirectory, name, size, base, first);
}

TvResult MarkSegmentReady(const std::filesystem::path& machineDirectory, std::string_view name) {
  return Table().Ready(machineDirectory, name);
}

TvResult ReleaseSegment(const std::filesystem::path& machineDirectory, std::string_view name) {
  return Table().Release(machineDirectory, name);
}

SharedSegment::SharedSegment(SharedSegment&& other) noexcept
    : machineDirectory_(std::move(other.machineDirectory_)),
      name_(std::move(other.name_)),
      bytes_(std::exchange(other.bytes_, {})) {}

SharedSegment& SharedSegment::operator=(SharedSegment&& other) noexcept {
  if (this != &other) {
    Unmap();
    machineDirectory_ = std::move(other.machineDirectory_);
    name_ = std::move(other.name_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

SharedSegment::~SharedSegment() {
  Unmap();
}

TvResult SharedSegment::Map(const std::filesystem::path& machineDirectory, std::string_view name,
                            uint32_t size, const SegmentInitialiser& initialise,
                            SharedSegment& use) {
  std::byte* base = nullptr;
  bool first = false;
  TvResult rc = AcquireSegment(machineDirectory, name, size, &base, &first);
  if (rc != TV_NO_ERROR)
    return rc;

  // Held here until it is ready, so that a throwing initialiser gives the segment up.
  SharedSegment mapped;
  mapped.machineDirectory_ = machineDirectory;
  mapped.name_ = name;
  mapped.bytes_ = std::span<std::byte>(base, size);
  if (first) {
    if (initialise)
      initialise(mapped.bytes_);
    rc = MarkSegmentReady(machineDirectory, name);
    if (rc != TV_NO_ERROR)
      return rc;
  }
  use = std::move(mapped);
  return TV_NO_ERROR;
}

TvResult SharedSegment::Unmap() {
  if (!mapped())
    return TV_NO_ERROR;
  bytes_ = {};
  return ReleaseSegment(machineDirectory_, name_);
}

}  // namespace talven

// ---- The C form (platform/shared_segment.h): segments of the current machine ------------

namespace {
std::filesystem::path CurrentMachineDirectory() {
  return talven::CurrentMachine().directory;
}
}  // namespace

extern "C" {

TV_API TvResult MapSharedSegment(const char* name, uint32_t size, void** base, uint32_t* first) {
  // A module may map its segment while it is being loaded, before any machine is known
  // (a test program that links the module statically): that is an error, not the end of
  // the process that using an unknown machine would be.
  if (!talven::MachineKnown())
    return TV_ERROR_PATH_NOT_FOUND;
  if (std::optional<uint32_t> fault = talven::FaultFor(talven::Service::MapSharedSegment))
    return *fault;
  if (name == nullptr || base == nullptr || first == nullptr) {
    return TV_ERROR_INVALID_PARAMETER;
  }
  std::byte* mapped = nullptr;
  bool isFirst = false;
  TvResult rc =
      talven::AcquireSegment(talven::CurrentMachine().directory, name, size, &mapped, &isFirst);
  if (rc != TV_NO_ERROR)
    return rc;
  *base = mapped;
  *first = isFirst ? 1 : 0;
  return TV_NO_ERROR;
}

TV_API TvResult SharedSegmentReady(const char* name) {
  if (std::optional<uint32_t> fault = talven::FaultFor(talven::Service::SharedSegmentReady))
    return *fault;
  if (name == nullptr)
    return TV_ERROR_INVALID_HANDLE;
  std::filesystem::path machine;
  TvResult rc = talven::Table().MachineWith(name, CurrentMachineDirectory, machine);
  if (rc != TV_NO_ERROR)
    return rc;
  return talven::MarkSegmentReady(machine, name);
}

TV_API TvResult UnmapSharedSegment(const char* name) {
  if (std::optional<uint32_t> fault = talven::FaultFor(talven::Service::UnmapSharedSegment))
    return *fault;
  if (name == nullptr)
    return TV_ERROR_INVALID_HANDLE;
  std::filesystem::path machine;
  TvResult rc = talven::Table().MachineWith(name, CurrentMachineDirectory, machine);
  if (rc != TV_NO_ERROR)
    return rc;
  return talven::ReleaseSegment(machine, name);
}

}  // extern "C"
