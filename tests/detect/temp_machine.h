// A throw-away machine for the detection tests: a temporary directory with a machine.toml,
// one folder per drive, and helpers to put files on the drives and read them back.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace detect_test {

struct MachineOptions {
  char bootDrive = 'C';
  std::string path;                                // the DOS PATH
  std::vector<char> drives = {'C'};                // drives with a medium
  std::map<char, std::string> currentDirs;         // letter -> directory without drive and '\'
  std::map<std::string, unsigned> faults;          // [faults]
  std::string clockStart = "2026-03-01T10:00:00";  // of the virtual clock
  // Body of a /bin/sh script that runs as the DOS session ([session] backend "command"),
  // or "" for none. It starts with MACHINE set to the machine directory and BOOT to the
  // host folder of the boot drive.
  std::string sessionScript;
};

class TempMachine {
 public:
  explicit TempMachine(const MachineOptions& options);

  // Makes this the machine of the process.
  void Select() const;

  const std::filesystem::path& Directory() const { return directory_.Path(); }
  std::filesystem::path DriveFolder(char drive) const;
  // Host path of a DOS path such as "C:\TALVEN\SVGATMP.BAT" (names as written, which the
  // system creates in upper case).
  std::filesystem::path HostPath(const std::string& dosPath) const;

  void WriteFile(const std::string& dosPath, const std::string& bytes) const;
  void MakeDirectory(const std::string& dosPath) const;
  bool Exists(const std::string& dosPath) const;
  // The file's bytes; a missing file reads as "<missing>".
  std::string ReadFile(const std::string& dosPath) const;

  std::filesystem::path TranscriptFile() const { return Directory() / "transcript.txt"; }
  std::string Transcript() const;

 private:
  testsupport::TempDir directory_{"detect-machine"};
};

}  // namespace detect_test
