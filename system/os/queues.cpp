// Named first-in first-out queues (queues.h).
#include "system/os/queues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "system/machine.h"
#include "system/os/dos_path.h"
#include "system/os/dos_text.h"
#include "system/os/handle_table.h"
#include "system/os/system_folder.h"
#include "system/service_table.h"

namespace talven {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQueuePrefix = "\\QUEUES\\";
constexpr size_t kMaxQueueName = 127;
constexpr size_t kMaxElements = 65536;  // a queue nobody reads stops growing here

struct Element {
  uint32_t requestWord = 0;
  std::vector<uint8_t> data;
};

class Queue {
 public:
  Queue(std::string name, int lockFd) : name_(std::move(name)), lockFd_(lockFd) {}
  ~Queue() { ReleaseName(); }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const std::string& name() const { return name_; }

  TvResult Write(uint32_t requestWord, std::span<const uint8_t> data) {
    {
      std::lock_guard lock(mutex_);
      if (closed_)
        return TV_ERROR_QUE_NAME_NOT_EXIST;
      if (elements_.size() >= kMaxElements)
        return TV_ERROR_QUE_NO_MEMORY;
      elements_.push_back(Element{requestWord, {data.begin(), data.end()}});
    }
    arrived_.notify_all();
    return TV_NO_ERROR;
  }

  TvResult Read(bool wait, uint32_t* requestWord, uint32_t* dataLength, void** data) {
    std::unique_lock lock(mutex_);
    if (wait)
      arrived_.wait(lock, [&] { return closed_ || !elements_.empty(); });
    if (closed_)
      return TV_ERROR_QUE_INVALID_HANDLE;  // closed while waiting
    if (elements_.empty())
      return TV_ERROR_QUE_EMPTY;
    // The element read stays here until the next read or the close, which is how long
    // the reader may use its data.
    current_ = std::move(elements_.front());
    elements_.pop_front();
    *requestWord = current_.requestWord;
    *dataLength = static_cast<uint32_t>(current_.data.size());
    // An empty element still gets a pointer to readable memory.
    if (current_.data.empty())
      current_.data.reserve(1);
    *data = current_.data.data();
    return TV_NO_ERROR;
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    arrived_.notify_all();
    ReleaseName();
  }

 private:
  void ReleaseName() {
    std::lock_guard lock(mutex_);
    if (lockFd_ >= 0)
      ::close(lockFd_);  // drops the machine-wide hold on the name
    lockFd_ = -1;
  }

  std::string name_;
  int lockFd_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Element> elements_;
  Element current_;
  bool closed_ = false;
};

struct QueueTable {
  std::mutex mutex;  // guards byName and name creation
  std::map<std::string, std::shared_ptr<Queue>> byName;
  HandleTable<Queue> handles{1024};
};

QueueTable& Queues() {
  return Immortal<QueueTable>();
}

// The lock file's name: the queue name with every character other than a letter, digit,
// '.', '_' or '-' written as %XX, so that distinct names never share a file.
std::string LockFileName(const std::string& normal) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : normal.substr(kQueuePrefix.size())) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + ".lock";
}

// Why a lock file cannot be had, in the errno's terms (for the caller's code) and in words.
struct LockFailure {
  int error = 0;
  std::string why;
};

TvResult CodeOf(int error) {
  return error == ENOSPC || error == EDQUOT ? TV_ERROR_DISK_FULL : TV_ERROR_ACCESS_DENIED;
}

// Opens (and makes) the lock file of a queue name in the system folder of the boot drive:
// BOOT/.talven/queues/NAME.lock. The boot drive's folder, not the machine directory: two
// machines that boot from one folder share its start-up files and its detection script, so
// they must share the names that guard them. Only a regular file is taken, never through a
// link.
int OpenLockFile(const std::string& normal, LockFailure& failure) {
  const fs::path base = QueueLockBase();
  FolderHandle folder = OpenSystemFolder(base, "queues", failure.why, failure.error);
  if (!folder)
    return -1;
  const std::string name = LockFileName(normal);
  const fs::path shown = base / kSystemFolderName / "queues" / name;
  int fd = ::openat(folder.get(), name.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    failure.error = errno;
    failure.why = shown.string() + (errno == ELOOP    ? " is a link"
                                    : errno == EISDIR ? " is a directory"
                                                      : ": " + std::string(std::strerror(errno)));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    failure.error = EACCES;
    failure.why = shown.string() + " is not a regular file";
    return -1;
  }
  return fd;
}

// Holds the name machine-wide: -1 and TV_ERROR_QUE_DUPLICATE when another open queue
// (of any process of the machine, or of a machine that boots from the same folder) holds
// it. A lock file that cannot be had (made a directory or a link, on a read-only or full
// file system) is an error of its own, said on stderr: holding the name in this process
// alone would let a second process think it has it too.
//
// The hold is a record lock (fcntl), which belongs to this process alone: a child forked by
// any thread gets a copy of the descriptor but not the lock, so a child that has not yet run
// its program can never keep a name after its queue is closed, as a copy of an flock'ed
// descriptor would. Closing any descriptor of the file would drop the lock, so nothing else
// opens these files: a second queue of the same name in this process is refused by the table
// before it gets here.
TvResult HoldName(const std::string& normal, int& fd) {
  fd = -1;
  LockFailure failure;
  int opened = OpenLockFile(normal, failure);
  if (opened < 0) {
    // One write of a text made on the heap: the caller may be a thread with a stack of a
    // few KiB (the detection thread creates its termination queue), and a formatted write
    // to the unbuffered stderr takes an 8 KiB buffer on the stack.
    const std::string line =
        "talven: queue " + normal + " cannot be created: " + failure.why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return CodeOf(failure.error);
  }
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, l_len 0: to any end
  if (::fcntl(opened, F_SETLK, &whole) != 0) {
    ::close(opened);
    return TV_ERROR_QUE_DUPLICATE;
  }
  fd = opened;
  return TV_NO_ERROR;
}

}  // namespace

std::string NormalQueueName(std::string_view name) {
  if (name.size() > kMaxQueueName)
    return {};
  std::string normal = UpperAscii(name);
  for (char& c : normal) {
    if (c == '/')
      c = '\\';
  }
  if (normal.size() <= kQueuePrefix.size() ||
      normal.compare(0, kQueuePrefix.size(), kQueuePrefix) != 0) {
    return {};
  }
  // After the prefix: DOS names separated by single backslashes.
  std::string_view rest = std::string_view(normal).substr(kQueuePrefix.size());
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string_view::npos)
      j = rest.size();
    std::string_view part = rest.substr(i, j - i);
    if (CheckDosName(part) != TV_NO_ERROR || part == "..")
      return {};
    i = j + 1;
  }
  return normal;
}

TvResult WriteQueue(std::string_view name, uint32_t requestWord, std::span<const uint8_t> data) {
  std::string normal = NormalQueueName(name);
  std::shared_ptr<Queue> queue;
  {
    QueueTable& table = Queues();
    std::lock_guard lock(table.mutex);
    auto it = table.byName.find(normal);
    if (it != table.byName.end())
      queue = it->second;
  }
  if (!queue)
    return TV_ERROR_QUE_NAME_NOT_EXIST;
  return queue->Write(requestWord, data);
}

std::optional<std::string> QueueNameProblem(std::string_view name) {
  std::string normal = NormalQueueName(name);
  if (normal.empty())
    return "not a queue name";
  // A look only: nothing is made (a check of a machine changes nothing on it).
  const fs::path base = QueueLockBase();
  if (std::optional<std::string> problem = LookAtSystemFolder(base, "queues"))
    return problem;
  const fs::path file = base / kSystemFolderName / "queues" / LockFileName(normal);
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0)
    return std::nullopt;  // made by the first creation, in a folder that takes it
  if (S_ISLNK(st.st_mode))
    return file.string() + " is a link";
  if (S_ISDIR(st.st_mode))
    return file.string() + " is a directory";
  if (!S_ISREG(st.st_mode))
    return file.string() + " is not a regular file";
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return file.string() + ": " + std::strerror(errno);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  std::optional<std::string> problem;
  if (::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK)
    problem = "held by process " + std::to_string(whole.l_pid);
  ::close(fd);
  return problem;
}

bool QueueExists(std::string_view name) {
  std::string normal = NormalQueueName(name);
  QueueTable& table = Queues();
  std::lock_guard lock(table.mutex);
  return table.byName.contains(normal);
}

}  // namespace talven

using namespace talven;

TvResult CreateQueue(TvQueue* queue, uint32_t kind, const char* name) {
  if (auto fault = FaultFor(Service::CreateQueue))
    return *fault;
  if (!queue || !name)
    return TV_ERROR_INVALID_PARAMETER;
  if (kind != TV_QUEUE_FIFO)
    return TV_ERROR_INVALID_PARAMETER;
  std::string normal = NormalQueueName(CallerText(name, kMaxDosPath));
  if (normal.empty())
    return TV_ERROR_QUE_INVALID_NAME;
  QueueTable& table = Queues();
  std::lock_guard lock(table.mutex);
  if (table.byName.contains(normal))
    return TV_ERROR_QUE_DUPLICATE;
  int lockFd = -1;
  if (TvResult rc = HoldName(normal, lockFd))
    return rc;
  auto created = std::make_shared<Queue>(normal, lockFd);
  TvQueue handle = table.handles.Add(created);
  if (!handle)
    return TV_ERROR_QUE_NO_MEMORY;  // the name is let go with created
  table.byName[normal] = std::move(created);
  *queue = handle;
  return TV_NO_ERROR;
}

TvResult ReadQueue(TvQueue queue, uint32_t* requestWord, uint32_t* dataLength, void** data,
                   uint32_t wait) {
  if (auto fault = FaultFor(Service::ReadQueue))
    return *fault;
  if (!requestWord || !dataLength || !data)
    return TV_ERROR_INVALID_PARAMETER;
  if (wait != TV_QUEUE_WAIT && wait != TV_QUEUE_NOWAIT)
    return TV_ERROR_INVALID_PARAMETER;
  std::shared_ptr<Queue> opened = Queues().handles.Get(queue);
  if (!opened)
    return TV_ERROR_QUE_INVALID_HANDLE;
  return opened->Read(wait == TV_QUEUE_WAIT, requestWord, dataLength, data);
}

TvResult CloseQueue(TvQueue queue) {
  if (auto fault = FaultFor(Service::CloseQueue))
    return *fault;
  QueueTable& table = Queues();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<Queue> opened = table.handles.Remove(queue);
  if (!opened)
    return TV_ERROR_QUE_INVALID_HANDLE;
  table.byName.erase(opened->name());
  opened->Close();
  return TV_NO_ERROR;
}
