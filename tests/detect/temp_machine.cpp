#include "temp_machine.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "system/machine.h"

namespace detect_test {

namespace fs = std::filesystem;

namespace {

// TOML literal string: single quotes keep DOS backslashes as they are.
std::string Literal(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

TempMachine::TempMachine(const MachineOptions& options) {
  std::string pattern = (fs::temp_directory_path() / "detect-machine-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;

  std::ostringstream toml;
  toml << "boot_drive = \"" << options.bootDrive << "\"\n";
  toml << "path = " << Literal(options.path) << "\n";
  toml << "[drives]\n";
  for (char drive : options.drives) {
    fs::create_directories(directory_ / "drives" / std::string(1, drive));
    toml << drive << " = \"drives/" << drive << "\"\n";
  }
  if (!options.currentDirs.empty()) {
    toml << "[current_dirs]\n";
    for (const auto& [drive, dir] : options.currentDirs)
      toml << drive << " = " << Literal(dir) << "\n";
  }
  toml << "[clock]\nmode = \"virtual\"\nstart = \"" << options.clockStart << "\"\n";
  // The script front end never waits for a person; the empty answers file gives dialog
  // 315 nothing to do but wait for its posts.
  std::ofstream(directory_ / "answers.txt");
  toml << "[ui]\nfrontend = \"script\"\nanswers = \"answers.txt\"\ntranscript = "
          "\"transcript.txt\"\n";
  if (!options.sessionScript.empty()) {
    fs::path script = directory_ / "session.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "MACHINE='" << directory_.string() << "'\n"
                          << "BOOT='" << DriveFolder(options.bootDrive).string() << "'\n"
                          << options.sessionScript;
    fs::permissions(script, fs::perms::owner_all);
    toml << "[session]\nbackend = \"command\"\ncommand = " << Literal(script.string()) << "\n";
  }
  if (!options.faults.empty()) {
    toml << "[faults]\n";
    for (const auto& [service, code] : options.faults)
      toml << service << " = " << code << "\n";
  }
  std::ofstream(directory_ / "machine.toml") << toml.str();
}

TempMachine::~TempMachine() {
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void TempMachine::Select() const {
  talven::SelectMachine(directory_);
}

fs::path TempMachine::DriveFolder(char drive) const {
  return directory_ / "drives" / std::string(1, drive);
}

fs::path TempMachine::HostPath(const std::string& dosPath) const {
  fs::path result = DriveFolder(dosPath.at(0));
  std::string rest = dosPath.substr(3);  // after "C:\"
  std::istringstream names(rest);
  std::string name;
  while (std::getline(names, name, '\\')) {
    if (!name.empty())
      result /= name;
  }
  return result;
}

void TempMachine::WriteFile(const std::string& dosPath, const std::string& bytes) const {
  fs::path file = HostPath(dosPath);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

void TempMachine::MakeDirectory(const std::string& dosPath) const {
  fs::create_directories(HostPath(dosPath));
}

bool TempMachine::Exists(const std::string& dosPath) const {
  return fs::exists(HostPath(dosPath));
}

std::string TempMachine::ReadFile(const std::string& dosPath) const {
  return ReadHostFile(HostPath(dosPath));
}

std::string TempMachine::Transcript() const {
  return ReadHostFile(TranscriptFile());
}

std::string ReadHostFile(const fs::path& file) {
  if (!fs::is_regular_file(file))
    return "<missing>";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace detect_test
