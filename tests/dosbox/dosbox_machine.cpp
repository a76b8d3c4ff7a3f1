#include "dosbox_machine.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/machine_toml.h"

namespace dosbox_test {

namespace fs = std::filesystem;

void MakeHeadless() {
  unsetenv("DISPLAY");
}

DosboxMachine::DosboxMachine(const MachineOptions& options) {
  std::ostringstream toml;
  toml << "boot_drive = \"" << options.bootDrive << "\"\n"
       << "path = " << testsupport::TomlLiteral(options.path) << "\n"
       << "[drives]\n";
  for (const auto& [letter, folder] : options.drives) {
    fs::create_directories(Directory() / "drives" / folder);
    toml << letter << " = " << testsupport::TomlLiteral("drives/" + folder) << "\n";
  }
  if (!options.currentDirs.empty()) {
    toml << "[current_dirs]\n";
    for (const auto& [letter, dir] : options.currentDirs) {
      fs::create_directories(Directory() / "drives" / options.drives.at(letter) / dir);
      toml << letter << " = " << testsupport::TomlLiteral(dir) << "\n";
    }
  }
  // The script front end never waits for a person: an empty answers file leaves dialog
  // 315 waiting for its posts only.
  std::ofstream(Directory() / "answers.txt");
  toml << "[clock]\nmode = \"virtual\"\n"
       << "[ui]\nfrontend = \"script\"\nanswers = \"answers.txt\"\n"
       << "transcript = \"transcript.txt\"\n"
       << "[session]\n"
       << "backend = \"dosbox\"\n"
       << "dosbox = " << testsupport::TomlLiteral(options.dosbox) << "\n"
       << "dosbox_machine = " << testsupport::TomlLiteral(options.dosboxMachine) << "\n";
  if (options.videoMemoryKiB != 0)
    toml << "dosbox_video_memory = " << options.videoMemoryKiB << "\n";
  std::ofstream(Directory() / "machine.toml") << toml.str();

  std::string error;
  std::optional<talven::MachineConfig> config = talven::LoadMachineConfig(Directory(), error);
  if (!config)
    throw std::runtime_error("machine.toml: " + error);
  config_ = *config;
}

fs::path DosboxMachine::HostPath(const std::string& dosPath) const {
  return testsupport::DosPathBelow(config_.drives.at(dosPath.at(0)).folder, dosPath.substr(2));
}

void DosboxMachine::WriteFile(const std::string& dosPath, const std::string& bytes) const {
  testsupport::WriteFile(HostPath(dosPath), bytes);
}

std::string DosboxMachine::ReadFile(const std::string& dosPath) const {
  std::ifstream in(HostPath(dosPath), std::ios::binary);
  if (!in)
    return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DosboxMachine::Exists(const std::string& dosPath) const {
  return fs::exists(HostPath(dosPath));
}

void DosboxMachine::InstallProgram(const std::string& name, const std::string& dosPath) const {
  fs::path file = HostPath(dosPath);
  fs::create_directories(file.parent_path());
  fs::copy_file(fs::path(TALVEN_DOS_PROGRAMS) / name, file, fs::copy_options::overwrite_existing);
}

SessionOutcome DosboxMachine::Run(const std::string& command,
                                  const talven::DosboxLimits& limits) const {
  talven::SessionLaunch launch;
  launch.program = std::string(1, config_.bootDrive) + ":\\TALVEN\\MDOS\\COMMAND.COM";
  launch.inputs = "/C " + command;
  return RunLaunch(launch, limits);
}

SessionOutcome DosboxMachine::RunLaunch(const talven::SessionLaunch& launch,
                                        const talven::DosboxLimits& limits) const {
  SessionOutcome outcome;
  std::unique_ptr<talven::SessionBackend> backend = talven::MakeDosboxBackend(limits);
  std::unique_ptr<talven::RunningSession> session;
  outcome.start = backend->Start(config_, launch, session);
  if (outcome.start == 0) {
    outcome.processId = session->ProcessId();
    outcome.result = session->Wait();
  }
  return outcome;
}

}  // namespace dosbox_test
