// DOS path resolution onto the drive folders (see dos_path.h).
//
// The resolution works on DOS names first and touches the host only to look names up:
//   1. refuse what no DOS path may hold (length, zero byte), take the drive letter;
//   2. split the rest at '\' and '/', drop empty and "." names, apply ".." to the names
//      collected so far (never above the root), check each name;
//   3. walk the names from the drive's canonical folder, one existing entry at a time,
//      matching without regard to case; a link is replaced by its canonical target, which
//      must lie inside the drive's folder.
// A file to be read whose names all exist with exactly the case given, with no link on the
// way, is opened by one openat2 beneath the drive's folder instead (ResolveForReading): the
// kernel then looks up the very entries the walk would take, since the walk takes an exact
// match first. Whatever that open cannot do, or refuses, goes the walk, which decides.
// Because every step starts from a canonical path inside the folder and adds either one
// real entry (not a link) or a checked canonical target, no host path that comes out of
// here can be outside the folder.
#include "system/os/dos_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "system/events.h"
#include "system/os/dos_text.h"
#include "system/os/handle_table.h"

namespace talven {

namespace fs = std::filesystem;

// The folder of a drive, open as a place to resolve names from (O_PATH: nothing in it is
// read through this descriptor).
class DriveFolder {
 public:
  explicit DriveFolder(int fd) : fd_(fd) {}
  ~DriveFolder() { ::close(fd_); }
  DriveFolder(const DriveFolder&) = delete;
  DriveFolder& operator=(const DriveFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

namespace {

std::atomic<bool> hardErrorPopups{true};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The characters no DOS name may hold: control characters and <>:"|?*\/. A table, since
// every name of every path is checked.
constexpr std::array<bool, 128> kForbiddenInNames = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = true;
  for (char c : std::string_view("<>:\"|?*\\/"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsForbiddenInNames(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < kForbiddenInNames.size() && kForbiddenInNames[u];
}

// The device names DOS reserves in every directory; "NUL.TXT" is the device too. Told
// apart by their lengths, since every name of every path is asked: CON PRN AUX NUL, COM1-COM9
// and LPT1-LPT9, CLOCK$ and CONIN$; a name of any other length is none.
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  switch (base.size()) {
    case 3:
      return EqualsIgnoreCase(base, "CON") || EqualsIgnoreCase(base, "PRN") ||
             EqualsIgnoreCase(base, "AUX") || EqualsIgnoreCase(base, "NUL");
    case 4:
      return (EqualsIgnoreCase(base.substr(0, 3), "COM") ||
              EqualsIgnoreCase(base.substr(0, 3), "LPT")) &&
             base[3] >= '1' && base[3] <= '9';
    case 6:
      return EqualsIgnoreCase(base, "CLOCK$") || EqualsIgnoreCase(base, "CONIN$");
    default:
      return false;
  }
}

bool IsInside(const fs::path& root, const fs::path& p) {
  const std::string& r = root.native();
  const std::string& s = p.native();
  if (r == "/")
    return true;
  return s == r || (s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/');
}

// dir/name as host path text. The walk builds its paths as plain strings: a
// filesystem::path splits itself into components on every append, which cost more than
// the lookups the walk makes.
std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined = dir;
  if (joined.empty() || joined.back() != '/')
    joined += '/';
  joined += name;
  return joined;
}

// The entry of dir whose name equals name without regard to case, with what lstat says of
// it (st), so that the walk needs no second look at the entry. An exact match wins; among
// several others the one first in byte order, so the choice never depends on the order
// the host lists a directory in.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name,
                                     struct stat& st) {
  if (::lstat(JoinHost(dir, name).c_str(), &st) == 0)
    return std::string(name);
  std::optional<std::string> best;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsIgnoreCase(entry, name) && (!best || entry < *best))
      best = std::move(entry);
  }
  if (best && ::lstat(JoinHost(dir, *best).c_str(), &st) != 0)
    return std::nullopt;  // gone since the listing
  return best;
}

// One DOS name as the path gives it: trailing dots and blanks are dropped, as DOS does
// ("FILE." is "FILE"), except in "." and "..".
std::string_view TrimName(std::string_view name) {
  if (name == "." || name == "..")
    return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.remove_suffix(1);
  return name;
}

// A descriptor kept for good is one fewer for everything else the process opens, and some
// of that cannot do without (a message queue's eventfd): whether the limit on descriptors
// leaves many more beside fd, the highest one in use but for a few (the lowest free number
// is the one handed out).
bool PlentyOfDescriptorsBeside(int fd) {
  constexpr rlim_t kSpareDescriptors = 64;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return false;
  return limit.rlim_cur == RLIM_INFINITY ||
         static_cast<rlim_t>(fd) + kSpareDescriptors < limit.rlim_cur;
}

// The names of a path as views of its text and of the drive's current directory (which the
// machine keeps as long as the process runs), for the short way of a read: no string is
// built for a name, and none is allocated for the list. A path of more names than it holds
// (a deep one, or one below a deep current directory) is marked overflowed, and its names
// are taken again into a vector of strings.
class NameViews {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  std::string_view operator[](size_t i) const { return {names_[i].data, names_[i].size}; }
  // The operations AppendNames uses, as std::vector names them. After an overflow the list
  // is of no use (a ".." would take back the wrong name), which overflowed() tells.
  void emplace_back(std::string_view name) {
    if (count_ == names_.size()) {
      overflowed_ = true;
      return;
    }
    names_[count_++] = {name.data(), name.size()};
  }
  void pop_back() { --count_; }
  bool overflowed() const { return overflowed_; }

 private:
  // A name's place in its text. Plain fields, so that the list is not cleared when it is
  // made (an array of string_view would be: its elements start empty): only the first
  // size() are ever read.
  struct Name {
    const char* data;
    size_t size;
  };
  std::array<Name, 16> names_;
  size_t count_ = 0;
  bool overflowed_ = false;
};

// The names of a DOS path's text added to names (see AppendDosNames), for either kind of
// list.
template <class NameList>
TvResult AppendNames(NameList& names, std::string_view text) {
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = i;
    while (j < text.size() && !IsSeparator(text[j]))
      ++j;
    std::string_view name = TrimName(text.substr(i, j - i));
    if (j > i && name.empty())
      return TV_ERROR_INVALID_NAME;  // "..." or "  "
    if (name.empty() || name == ".") {
      // repeated separators and "." name nothing
    } else if (name == "..") {
      if (names.empty())
        return TV_ERROR_PATH_NOT_FOUND;  // above the root
      names.pop_back();
    } else {
      if (TvResult rc = CheckDosName(name))
        return rc;
      names.emplace_back(name);
    }
    i = j + 1;
  }
  return TV_NO_ERROR;
}

// Whether relative is the names with '/' between them (no name holds a '/').
template <class NameList>
bool IsJoined(std::string_view relative, const NameList& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (relative.empty() || relative.front() != '/')
        return false;
      relative.remove_prefix(1);
    }
    std::string_view name = names[i];
    if (!relative.starts_with(name))
      return false;
    relative.remove_prefix(name.size());
  }
  return relative.empty();
}

template <class NameList>
std::string Joined(const NameList& names) {
  size_t length = names.size() - 1;
  for (size_t i = 0; i < names.size(); ++i)
    length += std::string_view(names[i]).size();
  std::string joined;
  joined.reserve(length);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      joined += '/';
    joined += names[i];
  }
  return joined;
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino,         st.st_mode,        st.st_uid,
                      st.st_gid, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// What the short way of a read keeps beside the calls, under one lock, since every open by
// it asks for both:
//
// The drive folders in use, kept open so that a file is opened relative to its folder
// without the kernel walking the folder's own path each time. One per drive letter, for the
// folder it was opened for: another machine's folder for that letter takes its place. A
// caller that still holds the one replaced keeps it open until it is done with it. In a
// process whose limit leaves few descriptors beside those in use, no folder is kept and its
// files go the walk.
//
// The descriptors of files read by the short way, kept open after their close for the next
// open of the same path. The open and the close are the dearest of a read's system calls,
// and the same file is often read again soon (an install reads the mode data file twice):
// taking a kept descriptor again costs one look at the path instead of an open, a look at
// the open file and a close.
//
// A kept descriptor is taken again only when the path, looked at from the same drive
// folder, names a regular file of the same identity (FileIdentity): the very file that the
// open found, not written, renamed, linked, unlinked, chmod'ed or chown'ed since, so that
// the open would find it and allow it again. A file changed in any of these ways is opened
// afresh. What a read through a kept descriptor returns is what the file holds now.
//
// A few are kept, the oldest closed for a new one. The look follows a link on the way to the
// file, which the open would refuse; it can only lead to the very file that the open found
// and allowed (a link made to it since would have moved its change time), so nothing is read
// that could not be read before.
class ShortWay {
 public:
  // Where an open of names beneath the drive's folder starts. A descriptor kept for the
  // path beneath the folder that is the drive's now is taken out into kept, for the caller
  // to check (StillNamesItsFile); otherwise folder is that folder, to open the path
  // beneath. Neither when the folder cannot be kept.
  template <class NameList>
  void Start(char letter, const fs::path& folderPath, const NameList& names,
             DosPathResolver::OpenedExact& kept, std::shared_ptr<const DriveFolder>& folder) {
    std::lock_guard lock(mutex_);
    const std::shared_ptr<const DriveFolder>& open = FolderLocked(letter, folderPath);
    if (!open)
      return;
    for (DosPathResolver::OpenedExact& slot : kept_) {
      if (slot.fd >= 0 && slot.folder == open && IsJoined(slot.relative, names)) {
        kept = std::move(slot);  // the folder goes with it: no copy of it is needed
        slot.Clear();
        return;
      }
    }
    folder = open;
  }

  // Keeps the descriptor of a file opened by the short way, which needs a kept drive
  // folder: a folder is kept only where the limit leaves many more descriptors beside it,
  // enough for these few as well, so that no look at the limit is needed here.
  void Keep(DosPathResolver::OpenedExact& opened) {
    int close = -1;
    {
      std::lock_guard lock(mutex_);
      DosPathResolver::OpenedExact& slot = kept_[next_];
      next_ = (next_ + 1) % kept_.size();
      close = slot.fd;  // the oldest, or none
      slot = std::move(opened);
    }
    if (close >= 0)
      ::close(close);
    opened.Clear();
  }

  void CloseAll() {
    std::array<DosPathResolver::OpenedExact, kKept> closing;
    {
      std::lock_guard lock(mutex_);
      closing.swap(kept_);
      next_ = 0;
    }
    for (DosPathResolver::OpenedExact& slot : closing) {
      if (slot.fd >= 0)
        ::close(slot.fd);
    }
  }

 private:
  // The folder kept open for the letter, opened first if this folder is new for it.
  const std::shared_ptr<const DriveFolder>& FolderLocked(char letter, const fs::path& folder) {
    Drive& drive = drives_[static_cast<size_t>(letter - 'A')];
    if (drive.folder != folder.native()) {
      drive.open.reset();
      drive.folder = folder.native();
      int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0 && PlentyOfDescriptorsBeside(fd)) {
        drive.open = std::make_shared<const DriveFolder>(fd);
      } else if (fd >= 0) {
        ::close(fd);
      }
      // A folder that cannot be opened, or not kept, is not tried again: the walk serves
      // it and says what is wrong with it.
    }
    return drive.open;
  }

  struct Drive {
    std::string folder;  // the folder open (or refused) for this letter
    std::shared_ptr<const DriveFolder> open;
  };
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  std::array<Drive, 26> drives_;
  std::array<DosPathResolver::OpenedExact, kKept> kept_;
  size_t next_ = 0;  // the kept slot to fill next: the oldest
};

ShortWay& Short() {
  return Immortal<ShortWay>();  // files may be closed up to the exit
}

// Whether a kept descriptor's path, looked at again from its folder, still names its file;
// if so its size is brought up to what the file holds now.
bool StillNamesItsFile(DosPathResolver::OpenedExact& kept) {
  struct stat st;
  if (::fstatat(kept.folder->fd(), kept.relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || IdentityOf(st) != kept.identity) {
    return false;
  }
  kept.size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Cleared for good when the kernel has no openat2 (before 5.6).
std::atomic<bool> haveOpenat2{true};

// The fast way of ResolveForReading: the names opened beneath the drive's folder, or a
// descriptor kept for them taken again. False when it cannot tell; the walk decides then.
template <class NameList>
bool OpenExact(char letter, const fs::path& folderPath, const NameList& names,
               DosPathResolver::OpenedExact& opened) {
  if (names.empty() || !haveOpenat2.load(std::memory_order_relaxed))
    return false;
  std::shared_ptr<const DriveFolder> folder;
  Short().Start(letter, folderPath, names, opened, folder);
  if (opened.fd >= 0) {
    if (StillNamesItsFile(opened))
      return true;
    // Another file by now, or none: the path is opened afresh, beneath the same folder.
    ::close(opened.fd);
    folder = std::move(opened.folder);
    opened.Clear();
  }
  if (!folder)
    return false;
  std::string relative = Joined(names);
  // No link anywhere on the way (a link goes the walk, which checks where it leads), never
  // out of the folder, and the last name as it stands. O_NONBLOCK: a FIFO found here is
  // opened without waiting for a writer, then refused like anything else that is not a
  // regular file; a regular file ignores the flag.
  struct open_how how = {};
  how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd =
      static_cast<int>(::syscall(SYS_openat2, folder->fd(), relative.c_str(), &how, sizeof how));
  if (fd < 0) {
    if (errno == ENOSYS)
      haveOpenat2.store(false, std::memory_order_relaxed);
    return false;  // absent in this case, a link, a directory unreadable...: the walk
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  opened.fd = fd;
  opened.size = static_cast<uint64_t>(st.st_size);
  opened.folder = std::move(folder);
  opened.relative = std::move(relative);
  opened.identity = IdentityOf(st);
  return true;
}

}  // namespace

void CloseExact(DosPathResolver::OpenedExact& opened) {
  if (opened.fd >= 0)
    Short().Keep(opened);
}

void CloseKeptReads() {
  Short().CloseAll();
}

void SetHardErrorPopupsOn(bool on) {
  hardErrorPopups.store(on);
}
bool HardErrorPopupsOn() {
  return hardErrorPopups.load();
}

TvResult CheckDosName(std::string_view name) {
  if (name.empty())
    return TV_ERROR_INVALID_NAME;
  if (name.size() > 255)
    return TV_ERROR_FILENAME_EXCED_RANGE;
  // One pass for both: no refused character, and not only dots and blanks.
  bool onlyDotsAndBlanks = true;
  for (char c : name) {
    if (IsForbiddenInNames(c))
      return TV_ERROR_INVALID_NAME;
    onlyDotsAndBlanks = onlyDotsAndBlanks && (c == '.' || c == ' ');
  }
  if (onlyDotsAndBlanks || IsDeviceName(name))
    return TV_ERROR_INVALID_NAME;
  return TV_NO_ERROR;
}

TvResult AppendDosNames(std::vector<std::string>& names, std::string_view text) {
  return AppendNames(names, text);
}

bool IsShortDosName(std::string_view name) {
  if (CheckDosName(name) != TV_NO_ERROR)
    return false;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3)
    return false;
  if (dot != std::string_view::npos && extension.empty())
    return false;
  // The characters of a short name: letters, digits, bytes above 127 and these marks.
  constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    auto byte = static_cast<unsigned char>(c);
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   byte >= 0x80 || kMarks.find(c) != std::string_view::npos || i == dot;
    if (!allowed)
      return false;
  }
  return true;
}

TvResult DosPathResolver::FindDrive(char letter, const DriveConfig*& drive) const {
  auto found = machine_.drives.find(letter);
  if (letter < 'A' || letter > 'Z' || found == machine_.drives.end()) {
    return TV_ERROR_INVALID_DRIVE;
  }
  if (found->second.noMedium) {
    if (HardErrorPopupsOn()) {
      if (SystemEvents* events = CurrentSystemEvents())
        events->HardErrorBox(letter);
    }
    return TV_ERROR_NOT_READY;
  }
  drive = &found->second;
  return TV_NO_ERROR;
}

TvResult DosPathResolver::ProbeDrive(char letter) const {
  const DriveConfig* drive = nullptr;
  return FindDrive(ToUpperAscii(letter), drive);
}

TvResult DosPathResolver::Drive(std::string_view dosPath, char& letter, const DriveConfig*& drive,
                                std::string_view& rest) const {
  // 1. What no DOS path may hold, then the drive.
  if (dosPath.size() > kMaxDosPath)
    return TV_ERROR_FILENAME_EXCED_RANGE;
  if (dosPath.find('\0') != std::string_view::npos)
    return TV_ERROR_INVALID_NAME;
  if (dosPath.empty())
    return TV_ERROR_INVALID_NAME;
  letter = machine_.bootDrive;
  rest = dosPath;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    letter = ToUpperAscii(dosPath[0]);
    if (letter < 'A' || letter > 'Z')
      return TV_ERROR_INVALID_DRIVE;
    rest = dosPath.substr(2);
  }
  return FindDrive(letter, drive);
}

template <class NameList>
TvResult DosPathResolver::Names(char letter, std::string_view rest, NameList& names) const {
  // 2. The DOS names, relative ones after the drive's current directory.
  if (rest.empty() || !IsSeparator(rest.front())) {
    auto current = machine_.currentDirs.find(letter);
    if (current != machine_.currentDirs.end()) {
      if (TvResult rc = AppendNames(names, current->second))
        return rc;
    }
  }
  return AppendNames(names, rest);
}

template <class NameList>
TvResult DosPathResolver::Walk(char letter, const NameList& names, PathUse use,
                               HostPath& out) const {
  // 3. Walk the host folders.
  const fs::path& root = machine_.drives.at(letter).folder;
  std::string host = root.native();
  bool isDirectory = true;
  bool isRegular = false;
  for (size_t i = 0; i < names.size(); ++i) {
    bool last = i + 1 == names.size();
    struct stat st;
    std::optional<std::string> found = FindEntry(host, names[i], st);
    if (!found) {
      if (!last)
        return TV_ERROR_PATH_NOT_FOUND;
      if (use != PathUse::Create)
        return TV_ERROR_FILE_NOT_FOUND;
      out = HostPath{letter, JoinHost(host, UpperAscii(names[i])), false, false, false};
      return TV_NO_ERROR;
    }
    std::string candidate = JoinHost(host, *found);
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) {
      if (last && use == PathUse::Name) {
        // The link itself, which lies in the folder wherever it points.
        out = HostPath{letter, std::move(candidate), true, false, false};
        return TV_NO_ERROR;
      }
      fs::path target = fs::canonical(candidate, ec);
      if (ec) {
        // A dangling link: creating through it would create its target, wherever that is.
        if (!last)
          return TV_ERROR_PATH_NOT_FOUND;
        return use == PathUse::Create ? TV_ERROR_ACCESS_DENIED : TV_ERROR_FILE_NOT_FOUND;
      }
      if (!IsInside(root, target))
        return TV_ERROR_ACCESS_DENIED;
      candidate = target.native();
      fs::file_type type = fs::status(target, ec).type();
      isDirectory = type == fs::file_type::directory;
      isRegular = type == fs::file_type::regular;
    } else {
      isDirectory = S_ISDIR(st.st_mode);  // not a link: lstat has said it all
      isRegular = S_ISREG(st.st_mode);
    }
    if (!last && !isDirectory)
      return TV_ERROR_PATH_NOT_FOUND;
    host = std::move(candidate);
  }
  out = HostPath{letter, std::move(host), true, isDirectory, isRegular};
  return TV_NO_ERROR;
}

TvResult DosPathResolver::Resolve(std::string_view dosPath, PathUse use, HostPath& out) const {
  char letter = 0;
  const DriveConfig* drive = nullptr;
  std::string_view rest;
  if (TvResult rc = Drive(dosPath, letter, drive, rest))
    return rc;
  std::vector<std::string> names;
  if (TvResult rc = Names(letter, rest, names))
    return rc;
  return Walk(letter, names, use, out);
}

TvResult DosPathResolver::ResolveForReading(std::string_view dosPath, HostPath& out,
                                            OpenedExact& opened) const {
  opened.Clear();
  char letter = 0;
  const DriveConfig* drive = nullptr;
  std::string_view rest;
  if (TvResult rc = Drive(dosPath, letter, drive, rest))
    return rc;
  auto openOrWalk = [&](const auto& names) -> TvResult {
    if (OpenExact(letter, drive->folder, names, opened))
      return TV_NO_ERROR;
    return Walk(letter, names, PathUse::Existing, out);
  };
  NameViews views;
  TvResult named = Names(letter, rest, views);
  if (!views.overflowed())
    return named ? named : openOrWalk(views);
  // More names than the views hold: taken again as strings, which the same rules decide.
  std::vector<std::string> names;
  if (TvResult rc = Names(letter, rest, names))
    return rc;
  return openOrWalk(names);
}

}  // namespace talven
