/*
 * Lays out a machine directory on the host and maps DOS paths into it. The constructor writes the
 * drive folders, the answers file, any session script and finally machine.toml; Select then hands
 * that directory to the process. The file helpers resolve names through HostPath and need no
 * earlier Select.
 */
#include "temp_machine.h"

#include <fstream>
#include <sstream>

#include "system/machine.h"
#include "tests/support/machine_toml.h"

namespace detect_test {

namespace fs = std::filesystem;

TempMachine::TempMachine(const MachineOptions& options) {
  std::ostringstream toml;
  // Top-level keys must precede the first table header, or TOML would take them as part of that
  // table.
  toml << "boot_drive = \"" << options.bootDrive << "\"\n";
  toml << "path = " << testsupport::TomlLiteral(options.path) << "\n";
  toml << "[drives]\n";
  for (char drive : options.drives) {
    fs::create_directories(Directory() / "drives" / std::string(1, drive));
    toml << drive << " = \"drives/" << drive << "\"\n";
  }
  if (!options.currentDirs.empty()) {
    toml << "[current_dirs]\n";
    for (const auto& [drive, dir] : options.currentDirs)
      toml << drive << " = " << testsupport::TomlLiteral(dir) << "\n";
  }
  toml << "[clock]\nmode = \"virtual\"\nstart = \"" << options.clockStart << "\"\n";
  // The script front end never waits for a person; the empty answers file gives dialog
  // 315 nothing to do but wait for its posts.
  std::ofstream(Directory() / "answers.txt");
  toml << "[ui]\nfrontend = \"script\"\nanswers = \"answers.txt\"\ntranscript = "
          "\"transcript.txt\"\n";
  if (!options.sessionScript.empty()) {
    fs::path script = Directory() / "session.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // its mode changes.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "MACHINE='" << Directory().string() << "'\n"
                          << "BOOT='" << DriveFolder(options.bootDrive).string() << "'\n"
                          << options.sessionScript;
    // A newly written file has no execute bit, which the script needs to run as a command.
    fs::permissions(script, fs::perms::owner_all);
    toml << "[session]\nbackend = \"command\"\ncommand = "
         << testsupport::TomlLiteral(script.string()) << "\n";
  }
  if (!options.faults.empty()) {
    toml << "[faults]\n";
    // A fault {"ReadFile", 5} becomes the line ReadFile = 5.
    for (const auto& [service, code] : options.faults)
      toml << service << " = " << code << "\n";
  }
  std::ofstream(Directory() / "machine.toml") << toml.str();
}

void TempMachine::Select() const {
  talven::SelectMachine(Directory());
}

fs::path TempMachine::DriveFolder(char drive) const {
  return Directory() / "drives" / std::string(1, drive);
}

// "C:\TALVEN\A.TXT" splits into drive C and "TALVEN\A.TXT". The letter's case is kept, and a path
// under three characters throws std::out_of_range.
fs::path TempMachine::HostPath(const std::string& dosPath) const {
  return testsupport::DosPathBelow(DriveFolder(dosPath.at(0)), dosPath.substr(3));  // after "C:\"
}

void TempMachine::WriteFile(const std::string& dosPath, const std::string& bytes) const {
  testsupport::WriteFile(HostPath(dosPath), bytes);
}

void TempMachine::MakeDirectory(const std::string& dosPath) const {
  // Missing parents are made too, and an existing directory is no error.
  fs::create_directories(HostPath(dosPath));
}

bool TempMachine::Exists(const std::string& dosPath) const {
  return fs::exists(HostPath(dosPath));
}

std::string TempMachine::ReadFile(const std::string& dosPath) const {
  return testsupport::ReadFileOrMissing(HostPath(dosPath));
}

std::string TempMachine::Transcript() const {
  // A transcript not yet written gives the same marker as ReadFile.
  return testsupport::ReadFileOrMissing(TranscriptFile());
}

}  // namespace detect_test
