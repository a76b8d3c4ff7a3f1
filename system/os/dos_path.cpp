// DOS path resolution onto the drive folders (see dos_path.h).
//
// The resolution works on DOS names first and touches the host only to look names up:
//   1. refuse what no DOS path may hold (length, zero byte), take the drive letter;
//   2. split the rest at '\' and '/', drop empty and "." names, apply ".." to the names
//      collected so far (never above the root), check each name;
//   3. walk the names from the drive's canonical folder, one existing entry at a time,
//      matching without regard to case; a link is replaced by its canonical target, which
//      must lie inside the drive's folder.
// Because every step starts from a canonical path inside the folder and adds either one
// real entry (not a link) or a checked canonical target, no host path that comes out of
// here can be outside the folder.
#include "system/os/dos_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <vector>

#include "system/events.h"
#include "system/os/dos_text.h"

namespace talven {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> hardErrorPopups{true};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The device names DOS reserves in every directory; "NUL.TXT" is the device too.
bool IsDeviceName(std::string_view name) {
  static constexpr std::array<std::string_view, 24> kDevices = {
      "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3",
      "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2",
      "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9", "CONIN$"};
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  for (std::string_view device : kDevices) {
    if (EqualsIgnoreCase(base, device))
      return true;
  }
  return false;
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
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name,
                                     struct stat& st) {
  if (::lstat(JoinHost(dir, name).c_str(), &st) == 0)
    return name;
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

}  // namespace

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
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*' || c == '\\' || c == '/') {
      return TV_ERROR_INVALID_NAME;
    }
  }
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.' || c == ' '; })) {
    return TV_ERROR_INVALID_NAME;
  }
  if (IsDeviceName(name))
    return TV_ERROR_INVALID_NAME;
  return TV_NO_ERROR;
}

TvResult AppendDosNames(std::vector<std::string>& names, std::string_view text) {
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

TvResult DosPathResolver::ProbeDrive(char letter) const {
  letter = ToUpperAscii(letter);
  auto drive = machine_.drives.find(letter);
  if (letter < 'A' || letter > 'Z' || drive == machine_.drives.end()) {
    return TV_ERROR_INVALID_DRIVE;
  }
  if (drive->second.noMedium) {
    if (HardErrorPopupsOn()) {
      if (SystemEvents* events = CurrentSystemEvents())
        events->HardErrorBox(letter);
    }
    return TV_ERROR_NOT_READY;
  }
  return TV_NO_ERROR;
}

TvResult DosPathResolver::Resolve(std::string_view dosPath, PathUse use, HostPath& out) const {
  // 1. What no DOS path may hold, then the drive.
  if (dosPath.size() > kMaxDosPath)
    return TV_ERROR_FILENAME_EXCED_RANGE;
  if (dosPath.find('\0') != std::string_view::npos)
    return TV_ERROR_INVALID_NAME;
  if (dosPath.empty())
    return TV_ERROR_INVALID_NAME;
  char letter = machine_.bootDrive;
  std::string_view rest = dosPath;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    letter = ToUpperAscii(dosPath[0]);
    if (letter < 'A' || letter > 'Z')
      return TV_ERROR_INVALID_DRIVE;
    rest = dosPath.substr(2);
  }
  if (TvResult rc = ProbeDrive(letter))
    return rc;

  // 2. The DOS names, relative ones after the drive's current directory.
  std::vector<std::string> names;
  if (rest.empty() || !IsSeparator(rest.front())) {
    auto current = machine_.currentDirs.find(letter);
    if (current != machine_.currentDirs.end()) {
      if (TvResult rc = AppendDosNames(names, current->second))
        return rc;
    }
  }
  if (TvResult rc = AppendDosNames(names, rest))
    return rc;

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

}  // namespace talven
