/*
 * Typed text is narrowed in stages: the drive prefix is cut off, a wildcard last name is split
 * off, the remaining names are added to a starting directory, and the resulting DOS name is
 * resolved on the machine. Each stage can end the reading early with a refusal carrying an error
 * code and a message. Nothing is kept between calls, and the dialog's current directory is only
 * read, so the caller moves the dialog itself from the result.
 */
#include "system/ui/file_dialog_path.h"

#include <cctype>

#include "system/os/dos_path.h"

namespace talven::ui {

namespace {

// The cast to unsigned char matters because toupper is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A pattern obeys the rules of a name, with '*' and '?' allowed.
TvResult CheckPattern(std::string pattern) {
  // Each wildcard becomes an ordinary letter, so "*.TXT" is judged as "X.TXT". The parameter is a
  // copy, so the caller's pattern keeps its wildcards.
  for (char& c : pattern) {
    if (c == '*' || c == '?')
      c = 'X';
  }
  return CheckDosName(pattern);
}

DialogPath Refuse(TvResult code, std::string why) {
  DialogPath out;
  out.code = code;
  out.why = std::move(why);
  return out;
}

// The message for a refusal by the DOS path rules, about the text as typed.
std::string WhyRefused(TvResult code, const std::string& text) {
  switch (code) {
    case TV_ERROR_PATH_NOT_FOUND:
      return text + ": no such directory.";
    case TV_ERROR_FILE_NOT_FOUND:
      return text + ": no such file or directory.";
    case TV_ERROR_FILENAME_EXCED_RANGE:
      return text + " is too long.";
    case TV_ERROR_ACCESS_DENIED:
      return text + " cannot be opened here.";
    case TV_ERROR_INVALID_DRIVE:
      return text + ": there is no such drive.";
    case TV_ERROR_NOT_READY:
      return text + ": the drive has no disk.";
    default:
      return text + " is not a valid name.";
  }
}

}  // namespace

std::string DosDirectoryText(const DialogDirectory& directory) {
  std::string dos = std::string(1, directory.drive) + ":\\";
  for (size_t i = 0; i < directory.names.size(); ++i)
    dos += (i ? "\\" : "") + directory.names[i];
  return dos;
}

DialogPath ReadDialogPath(const MachineConfig& machine, const DialogDirectory& current,
                          std::string_view typed) {
  while (!typed.empty() && typed.front() == ' ')
    typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == ' ')
    typed.remove_suffix(1);
  const std::string text = Upper(typed);
  if (text.empty())
    return Refuse(TV_ERROR_INVALID_NAME, "Type a file name, or choose a file from the list.");

  // 1. The drive, which the machine must have, with a medium (not probed: no box).
  DialogDirectory at;
  at.drive = current.drive;
  // A view into text, so the cuts below leave text whole for the messages; text must outlive it.
  std::string_view rest = text;
  if (text.size() >= 2 && text[1] == ':') {
    at.drive = text[0];
    rest.remove_prefix(2);
  }
  const auto drive = machine.drives.find(at.drive);
  if (at.drive < 'A' || at.drive > 'Z' || drive == machine.drives.end()) {
    return Refuse(TV_ERROR_INVALID_DRIVE, std::string("There is no drive ") + at.drive + ":.");
  }
  if (drive->second.noMedium)
    return Refuse(TV_ERROR_NOT_READY, std::string("Drive ") + at.drive + ": has no disk.");

  // 2. Where the names start, then a pattern as the last name.
  const bool fromRoot = !rest.empty() && IsSeparator(rest.front());
  // With C:\UTIL showing, "C:SUB" becomes C:\UTIL\SUB, but "D:SUB" becomes D:\SUB.
  if (!fromRoot && at.drive == current.drive)
    at.names = current.names;
  std::optional<std::string> pattern;
  // Scans back to the last separator: "SUB\*.TXT" stops at 4, giving the pattern "*.TXT" and
  // leaving "SUB\". Without a separator it stops at 0, so a bare "*.TXT" leaves no names and lists
  // the starting directory. Wildcards in earlier names stay in rest for the DOS rules to judge.
  size_t lastStart = rest.size();
  while (lastStart > 0 && !IsSeparator(rest[lastStart - 1]))
    --lastStart;
  if (HasWildcard(rest.substr(lastStart))) {
    pattern = std::string(rest.substr(lastStart));
    if (TvResult rc = CheckPattern(*pattern))
      return Refuse(rc, text + " is not a valid name.");
    rest = rest.substr(0, lastStart);
  }

  // 3. The names by the machine's rules: "..", ".", trailing dots, bad names.
  if (TvResult rc = AppendDosNames(at.names, rest))
    return Refuse(rc, WhyRefused(rc, text));

  // 4. What is there, found as every service finds it.
  DialogPath out;
  out.dos = DosDirectoryText(at);
  HostPath host;
  if (TvResult rc = DosPathResolver(machine).Resolve(out.dos, PathUse::Existing, host))
    return Refuse(rc, WhyRefused(rc, text));
  // A pattern needs a directory to list, so "README.TXT\*.*" is refused when README.TXT is a file.
  if (!host.isDirectory && pattern)
    return Refuse(TV_ERROR_PATH_NOT_FOUND, out.dos + " is not a directory.");
  out.pattern = pattern;
  if (host.isDirectory) {
    out.kind = DialogPath::Kind::Directory;
    out.directory = at;
  } else {
    out.kind = DialogPath::Kind::File;
    out.directory = at;
    // The last name is the file itself; dos above still holds it.
    out.directory.names.pop_back();
  }
  return out;
}

}  // namespace talven::ui
