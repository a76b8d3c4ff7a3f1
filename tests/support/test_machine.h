// The one builder of test machines. Every area's tests make their machines with it.
//
// What it makes: a machine directory of its own (mkdtemp, PREFIX-XXXXXX under the system's
// temporary folder), removed with everything in it when the object goes (or, made with At,
// a directory the test names, which stays). A machine can be moved, not copied. In it,
// whatever the test asks for, and nothing else: machine.toml, drive folders, files on the
// drives, the build's DOS programs, a stand-in DOS session script, answers files. And it
// reads back what a host left there: files, the transcript, the install log.
//
// What each part guarantees:
//   - Files of the machine directory (Write, Read, Exists, MakeDir, Path) take paths
//     relative to it; Write makes the folders on the way. Read gives "<missing>" when there
//     is no regular file, so that a test tells a missing file from an empty one.
//   - machine.toml is edited where it lies, key by key (SetToml, RemoveToml): a key of a
//     table is replaced where it stands or added at the end of its table, a missing table
//     is added at the end, comments and the other lines stay as they are. So a copy of the
//     sample machine and a machine built from nothing are edited the same way. WriteToml
//     replaces the whole text (for machines whose text a test gives itself, such as
//     testsupport::MachineToml); ReplaceInToml replaces one piece of text and throws when
//     the text is not there, so that a fixture cannot drift unnoticed.
//   - A drive (AddDrive) is a folder made in the machine directory (drives/L unless named)
//     and its line in [drives]. DOS paths ("C:\TALVEN\X.EXE") name files on the drives:
//     their names are taken as written, one folder per backslash (OnDrive, WriteOnDrive,
//     ReadOnDrive, ExistsOnDrive, MakeDirOnDrive).
//   - UseSession writes a stand-in DOS session (a SessionScript) as session.sh, executable,
//     and points [session] at it on the command backend.
//   - Answers files are written whole, one answer a line (WriteAnswerLines) or as given
//     (WriteAnswers). The transcript and the install log are read as the host left them:
//     "<missing>" as text when there is none, no lines as lines.
// Nothing here selects the machine for the process: that belongs to the test (talven's
// SelectMachine, or testsupport::Select of select_machine.h). Nothing here uses GoogleTest,
// so that helper programs may build machines too.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// The start of the virtual clock that the test machines share unless a test names another.
inline constexpr const char* kClockStart = "2026-03-07T14:05:09";

// A TOML basic string: the text in double quotes, with quotes and backslashes escaped.
std::string TomlString(const std::string& text);

// A stand-in for the DOS session of the command backend: a /bin/sh script that does what
// the DOS programs would (writes the mode data file, changes start-up files, ...). It begins
// with m set to the machine directory and c to drive C:'s folder. Its lines are what the
// test adds, in that order.
class SessionScript {
 public:
  SessionScript();

  // Shell lines as they are (a line end is added when the last one has none).
  SessionScript& Run(const std::string& lines);
  // Writes bytes (exactly: backslashes, CR LF, per cent signs) to target, a shell word such
  // as "$c/CONFIG.SYS" (with its double quotes); Append adds them at its end.
  SessionScript& Write(const std::string& target, const std::string& bytes);
  SessionScript& Append(const std::string& target, const std::string& bytes);
  // Writes the mode data file C:\TALVEN\SVGADATA.PMI of drive (boot drive) as SVGA.EXE does.
  SessionScript& WriteModeData(const std::string& lines, char drive = 'C');
  // Ends with this result code (written to TALVEN_SESSION_RESULT).
  SessionScript& EndWith(int code);

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Bytes as a printf format in single quotes: backslash, CR, LF and per cent sign escaped,
// a single quote closed and reopened around.
std::string PrintfFormat(const std::string& bytes);

class TestMachine {
 public:
  explicit TestMachine(const std::string& prefix = "kelmaris-machine");
  // A machine in a directory the test names (made when missing), which outlives the
  // object: for machines that a program is given to copy or keep.
  static TestMachine At(const std::filesystem::path& dir);

  // ---- the machine directory
  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path Path(const std::filesystem::path& relative) const {
    return Dir() / relative;
  }
  std::filesystem::path Write(const std::filesystem::path& relative,
                              const std::string& bytes) const;
  std::string Read(const std::filesystem::path& relative) const;  // "<missing>" when absent
  bool Exists(const std::filesystem::path& relative) const;
  void MakeDir(const std::filesystem::path& relative) const;

  // ---- the sample machine (machines/sample)
  // Copies the whole sample: machine.toml, its answers, drive C: and the driver package.
  void CopySample();
  // Copies only its drive C: (drives/C), or only its driver package (package/): for
  // machines whose machine.toml the test writes itself.
  void CopySampleDrives();
  void CopySamplePackage();

  // ---- machine.toml
  std::filesystem::path TomlFile() const { return Path("machine.toml"); }
  std::string Toml() const;  // "" while there is none
  void WriteToml(const std::string& text) const;
  // Sets key of table (empty: the keys before the first table) to value, a TOML value as it
  // is written ("\"virtual\"", "'C:\\TALVEN'", "1024").
  void SetToml(const std::string& table, const std::string& key, const std::string& value) const;
  void RemoveToml(const std::string& table, const std::string& key) const;
  void ReplaceInToml(const std::string& from, const std::string& to) const;

  // The common settings, each through SetToml.
  void SetBootDrive(char letter) const;
  void SetPath(const std::string& dosPath) const;  // the DOS PATH
  void SetCurrentDir(char letter, const std::string& dir) const;
  void UseVirtualClock(const std::string& start = kClockStart) const;
  // [clock] hold: a Sleep of the virtual clock waits while the file returned (HOLD.FLG in
  // the machine directory, made here) exists; delete it to let the Sleep go on.
  std::filesystem::path HoldSleeps() const;
  void SetFault(const std::string& service, unsigned code) const;
  void SetFaults(const std::map<std::string, unsigned>& faults) const;

  // ---- drives
  // A drive with a medium: its folder (relative to the machine directory; drives/L when
  // empty) is made, and [drives] names it.
  void AddDrive(char letter, const std::string& folder = "");
  void AddDriveWithoutMedium(char letter) const;
  std::filesystem::path DriveFolder(char letter) const;
  // A host path below drive C:'s folder, written the host's way ("TALVEN/SVGA.EXE").
  std::filesystem::path OnC(const std::filesystem::path& relative) const {
    return DriveFolder('C') / relative;
  }
  // The host path of a DOS path such as "C:\TALVEN\SVGADATA.PMI".
  std::filesystem::path OnDrive(const std::string& dosPath) const;
  void WriteOnDrive(const std::string& dosPath, const std::string& bytes) const;
  std::string ReadOnDrive(const std::string& dosPath) const;  // "<missing>" when absent
  bool ExistsOnDrive(const std::string& dosPath) const;
  void MakeDirOnDrive(const std::string& dosPath) const;
  // Copies a program of the build's DOS programs (SVGA.EXE, MONSEL.EXE) to dosPath.
  void InstallDosProgram(const std::string& name, const std::string& dosPath) const;

  // ---- the DOS session, answers, transcript and log
  // Writes script as session.sh and makes it the session of the command backend.
  void UseSession(const SessionScript& script) const;
  std::filesystem::path WriteAnswers(const std::string& text,
                                     const std::string& name = "answers.txt") const;
  std::filesystem::path WriteAnswerLines(const std::vector<std::string>& lines,
                                         const std::string& name = "answers.txt") const;
  std::string Transcript(const std::string& name = "transcript.txt") const;
  std::vector<std::string> TranscriptLines(const std::string& name = "transcript.txt") const;
  std::string Log(const std::string& name = "install.log") const;
  std::vector<std::string> LogLines(const std::string& name = "install.log") const;

 private:
  TestMachine(std::unique_ptr<TempDir> temp, const std::filesystem::path& dir);

  std::unique_ptr<TempDir> temp_;  // by pointer, so that a machine can move; none for At
  std::filesystem::path dir_;
  std::map<char, std::string> driveDirs_;  // drives added with a folder of their own
};

// The machine that kelmaris-host demo --keep copied into dir (its TMPDIR): the entry
// named kelmaris-demo-*; empty when there is none.
std::filesystem::path DemoCopyIn(const std::filesystem::path& dir);

// The lines of a file, without their line ends (CR LF or LF); none when it cannot be read.
std::vector<std::string> FileLines(const std::filesystem::path& file);

}  // namespace testsupport
