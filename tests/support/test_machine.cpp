/*
 * Keeps test machines as plain files on disk: no parsed copy of machine.toml is held, so a change
 * to a setting reads the whole text, finds its table and key line by line, and writes everything
 * back. Later edits therefore see earlier ones, as well as what CopySample or WriteToml put there.
 * The object itself holds the directory, its ownership and the folders given to drives, and DOS
 * paths are turned into host paths from those folders. A session script is gathered as text first
 * and reaches the disk when a machine takes it.
 */
#include "tests/support/test_machine.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/machine_toml.h"
#include "tests/support/text_lines.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
const fs::path kDosPrograms = TALVEN_DOS_PROGRAMS;

std::string Trim(const std::string& text) {
  // Carriage returns count as blanks, so headers and keys are also recognized in a file with CR LF
  // line ends.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The table a line opens ("[session]" -> "session"), or nothing for any other line.
bool OpensTable(const std::string& line, std::string& table) {
  // The comment is cut off before the brackets are checked, so "[clock]  # virtual" still opens
  // clock.
  std::string text = Trim(line.substr(0, line.find('#')));
  // The size test comes first because front and back must not be called on an empty string.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']')
    return false;
  table = Trim(text.substr(1, text.size() - 2));
  return true;
}

// The key a line sets ("mode = ..." -> "mode"), "" for a comment, a blank or a table line.
std::string KeyOf(const std::string& line) {
  const std::string text = Trim(line);
  if (text.empty() || text.front() == '#' || text.front() == '[')
    return "";
  // The first equals sign separates key and value, so a value may hold others: "command = 'a=b'"
  // gives "command".
  const size_t equals = text.find('=');
  return equals == std::string::npos ? "" : Trim(text.substr(0, equals));
}

// Where the lines of table stand: [begin, end), after its header; found false when lines
// hold no such table. The table "" is what comes before the first header.
struct TableLines {
  size_t begin = 0;
  // The index of the next header, or the number of lines for the last table, so inserting here
  // adds to the end of the table.
  size_t end = 0;
  bool found = false;
};

// For the table "" the search for a header is skipped and the range starts at 0. That table is
// therefore found even in an empty text, or as the empty range [0, 0) when the first line is a
// header.
TableLines FindTable(const std::vector<std::string>& lines, const std::string& table) {
  TableLines where;
  std::string name;
  size_t i = 0;
  if (!table.empty()) {
    // OpensTable sets name only when it returns true, so the comparison must stay behind it in the
    // condition.
    while (i < lines.size() && !(OpensTable(lines[i], name) && name == table))
      ++i;
    if (i == lines.size())
      return where;
    ++i;
  }
  where.begin = i;
  while (i < lines.size() && !OpensTable(lines[i], name))
    ++i;
  where.end = i;
  where.found = true;
  return where;
}

// Each line gets a line end, the last one too, so an edited machine.toml ends in LF even if it did
// not before.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

}  // namespace

std::string TomlString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Two readers take the text apart. Within single quotes the shell changes nothing, so the escapes
// reach printf, which turns them back into bytes. For example, 50% followed by CR LF becomes
// '50%%\r\n'.
std::string PrintfFormat(const std::string& bytes) {
  std::string format = "'";
  for (char c : bytes) {
    switch (c) {
      case '\\':
        format += "\\\\";
        break;
      case '\r':
        format += "\\r";
        break;
      case '\n':
        format += "\\n";
        break;
      case '%':
        format += "%%";
        break;
      case '\'':
        // No escape works within the shell's single quotes, so the quoted text is closed, an
        // escaped quote added and the quoted text opened again.
        format += "'\\''";
        break;
      default:
        format += c;
    }
  }
  return format + "'";
}

// ---- SessionScript ---------------------------------------------------------------------
// printf rather than echo throughout: dash's echo would read the backslashes of DOS paths
// as escapes.

SessionScript::SessionScript()
    : text_(
          "#!/bin/sh\n"
          "m=\"$TALVEN_MACHINE\"\n"
          "c=\"$TALVEN_DRIVE_C\"\n") {}

SessionScript& SessionScript::Run(const std::string& lines) {
  text_ += lines;
  // Without the line end, the next command added would run on in the same shell line. Empty text
  // adds nothing.
  if (!lines.empty() && lines.back() != '\n')
    text_ += '\n';
  return *this;
}

SessionScript& SessionScript::Write(const std::string& target, const std::string& bytes) {
  return Run("printf " + PrintfFormat(bytes) + " > " + target);
}

SessionScript& SessionScript::Append(const std::string& target, const std::string& bytes) {
  return Run("printf " + PrintfFormat(bytes) + " >> " + target);
}

SessionScript& SessionScript::WriteModeData(const std::string& lines, char drive) {
  // The double quotes keep a drive folder with blanks in its name one shell word. The redirection
  // makes no folders, so TALVEN must exist on the drive before the script runs.
  return Write("\"$TALVEN_DRIVE_" + std::string(1, drive) + "/TALVEN/SVGADATA.PMI\"", lines);
}

SessionScript& SessionScript::EndWith(int code) {
  // Only the result file is written and the shell does not exit here, so lines added afterwards
  // still run.
  return Run("echo " + std::to_string(code) + " > \"$TALVEN_SESSION_RESULT\"");
}

// ---- TestMachine: the directory ----------------------------------------------------------

TestMachine::TestMachine(const std::string& prefix)
    : TestMachine(std::make_unique<TempDir>(prefix), {}) {}

// Members are initialized in the order of their declaration, temp_ before dir_. The second
// initializer relies on this: it reads the member temp_, since the parameter has been moved from
// by then.
TestMachine::TestMachine(std::unique_ptr<TempDir> temp, const fs::path& dir)
    : temp_(std::move(temp)), dir_(temp_ ? temp_->Path() : dir) {}

TestMachine TestMachine::At(const fs::path& dir) {
  fs::create_directories(dir);
  // With no TempDir to own it, nothing removes the directory when the object goes.
  return TestMachine(nullptr, dir);
}

fs::path TestMachine::Write(const fs::path& relative, const std::string& bytes) const {
  // An absolute path given here would replace the machine directory rather than extend it, as the
  // path operator / does.
  const fs::path file = Path(relative);
  WriteFile(file, bytes);
  return file;
}

std::string TestMachine::Read(const fs::path& relative) const {
  return ReadFileOrMissing(Path(relative));
}

bool TestMachine::Exists(const fs::path& relative) const {
  std::error_code ignored;
  return fs::exists(Path(relative), ignored);
}

void TestMachine::MakeDir(const fs::path& relative) const {
  fs::create_directories(Path(relative));
}

// Without an overwrite option, copying throws when a file is already there. Copy the sample first,
// then edit its machine.toml or write over its files.
void TestMachine::CopySample() {
  fs::copy(kSample, Dir(), fs::copy_options::recursive);
}

void TestMachine::CopySampleDrives() {
  fs::copy(kSample / "drives", Path("drives"), fs::copy_options::recursive);
}

void TestMachine::CopySamplePackage() {
  fs::copy(kSample / "package", Path("package"), fs::copy_options::recursive);
}

// ---- machine.toml ------------------------------------------------------------------------

std::string TestMachine::Toml() const {
  return ReadFile(TomlFile());
}

void TestMachine::WriteToml(const std::string& text) const {
  WriteFile(TomlFile(), text);
}

void TestMachine::SetToml(const std::string& table, const std::string& key,
                          const std::string& value) const {
  std::vector<std::string> lines = Lines(Toml());
  const std::string line = key + " = " + value;
  const TableLines where = FindTable(lines, table);
  if (!where.found) {
    // A blank line sets the new table apart, unless the text is empty or already ends in one.
    if (!lines.empty() && !Trim(lines.back()).empty())
      lines.emplace_back();
    lines.push_back("[" + table + "]");
    lines.push_back(line);
    WriteToml(Joined(lines));
    return;
  }
  // The key where it stands; else after the table's last key (comments and blank lines
  // that end the table introduce the next one), or right after its header.
  size_t after = where.begin;
  for (size_t i = where.begin; i < where.end; ++i) {
    const std::string found = KeyOf(lines[i]);
    if (found == key) {
      // The whole line is replaced, so a comment behind the old value goes with it.
      lines[i] = line;
      WriteToml(Joined(lines));
      return;
    }
    if (!found.empty())
      after = i + 1;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), line);
  WriteToml(Joined(lines));
}

void TestMachine::RemoveToml(const std::string& table, const std::string& key) const {
  std::vector<std::string> lines = Lines(Toml());
  const TableLines where = FindTable(lines, table);
  // Only the first line with the key is removed. When the table or key is absent, the file is not
  // written at all.
  for (size_t i = where.begin; where.found && i < where.end; ++i) {
    if (KeyOf(lines[i]) == key) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      WriteToml(Joined(lines));
      return;
    }
  }
}

void TestMachine::ReplaceInToml(const std::string& from, const std::string& to) const {
  std::string text = Toml();
  const size_t at = text.find(from);
  if (at == std::string::npos)
    throw std::logic_error("machine.toml holds no " + from);
  // Only the first occurrence is replaced, so from should be long enough to name one place.
  WriteToml(text.replace(at, from.size(), to));
}

void TestMachine::SetBootDrive(char letter) const {
  SetToml("", "boot_drive", TomlString(std::string(1, letter)));
}

void TestMachine::SetPath(const std::string& dosPath) const {
  SetToml("", "path", TomlLiteral(dosPath));
}

void TestMachine::SetCurrentDir(char letter, const std::string& dir) const {
  SetToml("current_dirs", std::string(1, letter), TomlLiteral(dir));
}

void TestMachine::UseVirtualClock(const std::string& start) const {
  SetToml("clock", "mode", "\"virtual\"");
  // An empty start leaves any start line that is already there.
  if (!start.empty())
    SetToml("clock", "start", TomlString(start));
}

std::filesystem::path TestMachine::HoldSleeps() const {
  const std::filesystem::path hold = dir_ / "HOLD.FLG";
  // The temporary stream closes at the end of this statement, so the file exists before
  // machine.toml names it.
  std::ofstream(hold) << "held\n";
  SetToml("clock", "hold", TomlString(hold.string()));
  return hold;
}

void TestMachine::SetFault(const std::string& service, unsigned code) const {
  // The code is written in decimal: 0x1F becomes 31.
  SetToml("faults", service, std::to_string(code));
}

void TestMachine::SetFaults(const std::map<std::string, unsigned>& faults) const {
  for (const auto& [service, code] : faults)
    SetFault(service, code);
}

// ---- drives ------------------------------------------------------------------------------

void TestMachine::AddDrive(char letter, const std::string& folder) {
  const std::string relative = folder.empty() ? "drives/" + std::string(1, letter) : folder;
  // Remembered for DriveFolder, which does not read machine.toml. A drive that a test names
  // through SetToml or WriteToml is looked for in drives/L, whatever folder its line gives.
  driveDirs_[letter] = relative;
  fs::create_directories(Path(relative));
  SetToml("drives", std::string(1, letter), TomlString(relative));
}

void TestMachine::AddDriveWithoutMedium(char letter) const {
  // No folder is made or remembered, though DriveFolder still answers with a path for this letter.
  SetToml("drives", std::string(1, letter), "\"no-medium\"");
}

fs::path TestMachine::DriveFolder(char letter) const {
  const auto named = driveDirs_.find(letter);
  // The fallback serves drives that came with a copy of the sample and were not added through
  // AddDrive.
  return named != driveDirs_.end() ? Path(named->second)
                                   : Dir() / "drives" / std::string(1, letter);
}

// "C:\TALVEN\X" and "C:TALVEN\X" both name TALVEN\X below the drive's root: the tests
// give no current directories in their paths.
fs::path TestMachine::OnDrive(const std::string& dosPath) const {
  // "C:\TALVEN\X" splits into the letter C and "\TALVEN\X", giving drives/C/TALVEN/X. The path
  // must have its two-character drive part, since at and substr throw on a shorter text. The
  // letter is taken as written, so "c:" does not find a folder remembered for C.
  return DosPathBelow(DriveFolder(dosPath.at(0)), dosPath.substr(2));
}

void TestMachine::WriteOnDrive(const std::string& dosPath, const std::string& bytes) const {
  WriteFile(OnDrive(dosPath), bytes);
}

std::string TestMachine::ReadOnDrive(const std::string& dosPath) const {
  return ReadFileOrMissing(OnDrive(dosPath));
}

bool TestMachine::ExistsOnDrive(const std::string& dosPath) const {
  std::error_code ignored;
  return fs::exists(OnDrive(dosPath), ignored);
}

void TestMachine::MakeDirOnDrive(const std::string& dosPath) const {
  fs::create_directories(OnDrive(dosPath));
}

void TestMachine::InstallDosProgram(const std::string& name, const std::string& dosPath) const {
  const fs::path file = OnDrive(dosPath);
  fs::create_directories(file.parent_path());
  // Unlike the sample copies, this replaces a program already at that place.
  fs::copy_file(kDosPrograms / name, file, fs::copy_options::overwrite_existing);
}

// ---- the session, answers, transcript and log ----------------------------------------------

void TestMachine::UseSession(const SessionScript& script) const {
  // The script's text is taken as it stands now; lines added to it later need another call.
  const fs::path file = Write("session.sh", script.Text());
  // These permissions replace the file's own, leaving read, write and execute for the owner alone.
  fs::permissions(file, fs::perms::owner_all);
  SetToml("session", "backend", "\"command\"");
  SetToml("session", "command", "\"session.sh\"");
}

fs::path TestMachine::WriteAnswers(const std::string& text, const std::string& name) const {
  return Write(name, text);
}

fs::path TestMachine::WriteAnswerLines(const std::vector<std::string>& lines,
                                       const std::string& name) const {
  return Write(name, Joined(lines));
}

std::string TestMachine::Transcript(const std::string& name) const {
  return Read(name);
}

std::vector<std::string> TestMachine::TranscriptLines(const std::string& name) const {
  return FileLines(Path(name));
}

std::string TestMachine::Log(const std::string& name) const {
  return Read(name);
}

std::vector<std::string> TestMachine::LogLines(const std::string& name) const {
  return FileLines(Path(name));
}

fs::path DemoCopyIn(const fs::path& dir) {
  std::error_code error;
  // A folder that cannot be read ends the loop through the error code and gives the empty path.
  // With several copies the first in directory order is returned, and that order is unspecified,
  // so dir should hold just one.
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("kelmaris-demo-"))
      return entry->path();
  }
  return {};
}

std::vector<std::string> FileLines(const fs::path& file) {
  std::vector<std::string> lines = Lines(ReadFile(file));
  for (std::string& line : lines) {
    // One CR is dropped at the end of a line; a CR inside the line stays.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
  }
  return lines;
}

}  // namespace testsupport
