/*
 * Keeps a place in the machine's drives (drive, directory names below the root, pattern) and the
 * listing that belongs to it. Moving to another drive or directory changes the place first and
 * then calls Refresh, which rebuilds both lists and the problem text from it. Submit lets the path
 * rules read the typed text and either moves there, returns a file name or passes on the reason
 * for a refusal.
 */
#include "system/ui/terminal/file_browser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "system/os/dos_path.h"
#include "system/ui/file_dialog_path.h"
#include "system/ui/terminal/text.h"

namespace talven::ui::term {

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A host file name that DOS programs can name: printable ASCII without blanks and without
// the characters DOS reserves; not "." or "..", and not a hidden name beginning with '.'.
bool IsDosName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.size() > 255)
    return false;
  // Read as unsigned, so that bytes from 0x80 up fail the upper bound instead of turning negative.
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 0x7F)
      return false;
    if (std::string_view("\"*+,/:;<=>?[\\]|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

bool HasWildcard(const std::string& s) {
  return s.find_first_of("*?") != std::string::npos;
}

}  // namespace

FileBrowser::FileBrowser(const FileDialogView& view, const MachineConfig& machine)
    : machine_(machine), drives_(view.drives) {
  const char initial =
      view.initialDrive.empty()
          ? 0
          : static_cast<char>(std::toupper(static_cast<unsigned char>(view.initialDrive.front())));
  // Letters are compared exactly, and the initial one is already upper case here.
  drive_ = Exists(initial) ? initial : machine.bootDrive;
  const std::string field = Upper(view.pattern);
  // A field with a path in it is not taken as the pattern: "*.txt" becomes "*.TXT", but "C:\*.TXT"
  // leaves "*.*".
  if (HasWildcard(field) && field.find_first_of("\\:") == std::string::npos)
    pattern_ = field;
  Refresh();
}

bool FileBrowser::Exists(char letter) const {
  return std::any_of(drives_.begin(), drives_.end(),
                     [&](const FileDialogView::Drive& d) { return d.letter == letter; });
}

bool FileBrowser::HasMedium(char letter) const {
  return std::any_of(drives_.begin(), drives_.end(), [&](const FileDialogView::Drive& d) {
    return d.letter == letter && d.hasMedium;
  });
}

std::string FileBrowser::Directory() const {
  return DosDirectoryText(DialogDirectory{drive_, path_});
}

std::string FileBrowser::FullName(const std::string& file) const {
  const std::string dir = Directory();
  // The root already ends in a backslash: "C:\" gives "C:\A.TXT", while "C:\UTIL" needs one added.
  return dir + (dir.back() == '\\' ? "" : "\\") + file;
}

// Everything is cleared first, so each early return leaves empty lists and a problem text, never
// the entries of the previous directory.
void FileBrowser::Refresh() {
  directories_.clear();
  files_.clear();
  problem_.clear();
  if (!Exists(drive_)) {
    problem_ = std::string("There is no drive ") + drive_ + ":.";
    return;
  }
  if (!HasMedium(drive_)) {
    problem_ = std::string("Drive ") + drive_ + ": has no disk. Choose another drive.";
    return;
  }
  HostPath host;
  if (DosPathResolver(machine_).Resolve(Directory(), PathUse::Existing, host) != TV_NO_ERROR ||
      !host.isDirectory) {
    problem_ = Directory() + " cannot be read.";
    return;
  }
  std::error_code ec;
  // The error_code forms report a failure without throwing. When reading fails half way, the loop
  // ends, the entries found so far stay listed and problem_ is set as well.
  for (fs::directory_iterator it(host.host, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsDosName(name))
      continue;
    // Kept apart from ec: an entry whose type cannot be read is left out, and the loop goes on.
    std::error_code kindError;
    if (it->is_directory(kindError)) {
      directories_.push_back(Upper(name));
    } else if (it->is_regular_file(kindError) && MatchesPattern(name, pattern_)) {
      files_.push_back(Upper(name));
    }
  }
  if (ec)
    problem_ = Directory() + " cannot be read.";
  std::sort(directories_.begin(), directories_.end());
  std::sort(files_.begin(), files_.end());
  // Added after sorting, because a name such as "!A" would sort before "..".
  if (!path_.empty())
    directories_.insert(directories_.begin(), "..");
}

void FileBrowser::ChangeDrive(char letter) {
  drive_ = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  path_.clear();
  Refresh();
}

// In the root, ".." has nothing to remove and only reads the directory again; so does an empty
// name.
void FileBrowser::Enter(const std::string& directory) {
  if (directory == "..") {
    if (!path_.empty())
      path_.pop_back();
  } else if (!directory.empty()) {
    path_.push_back(Upper(directory));
  }
  Refresh();
}

FileBrowser::Outcome FileBrowser::Submit(const std::string& typed) {
  // What the text names is the machine's DOS path rules' to say (file_dialog_path.h);
  // the browser only goes where it leads.
  const DialogPath path = ReadDialogPath(machine_, DialogDirectory{drive_, path_}, typed);
  // Starts out as Refused with an empty reason; the cases below fill in the rest.
  Outcome out;
  switch (path.kind) {
    case DialogPath::Kind::Refused:
      out.why = path.why;
      return out;
    // The current pattern stays in force when the text names only a place. A chosen file, by
    // contrast, changes neither the place nor the listing.
    case DialogPath::Kind::Directory:
      drive_ = path.directory.drive;
      path_ = path.directory.names;
      if (path.pattern)
        pattern_ = *path.pattern;
      Refresh();
      out.kind = Outcome::Kind::Changed;
      return out;
    case DialogPath::Kind::File:
      out.kind = Outcome::Kind::Chosen;
      out.file = path.dos;
      return out;
  }
  return out;
}

}  // namespace talven::ui::term
