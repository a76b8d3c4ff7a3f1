/*
 * Sets up a machine directory for tests that run DOS sessions in DOSBox, and runs commands on it.
 * The constructor turns the options into machine.toml settings and loads that file into config_,
 * which Run and RunLaunch then start every session from.
 */
#include "dosbox_machine.h"

#include <stdlib.h>

#include <stdexcept>

#include "tests/support/machine_toml.h"

namespace dosbox_test {

namespace fs = std::filesystem;

// Changes the environment of the whole test process and does not put DISPLAY back, so call it
// before a session starts.
void MakeHeadless() {
  unsetenv("DISPLAY");
}

DosboxMachine::DosboxMachine(const MachineOptions& options) : TestMachine("dosbox-machine") {
  SetBootDrive(options.bootDrive);
  SetPath(options.path);
  for (const auto& [letter, folder] : options.drives)
    AddDrive(letter, "drives/" + folder);
  // The host folder is made first: 'D' with "DATA/SUB" gives DATA/SUB below that drive's folder.
  for (const auto& [letter, dir] : options.currentDirs) {
    MakeDir(DriveFolder(letter) / dir);
    SetCurrentDir(letter, dir);
  }
  UseVirtualClock("");
  // The script front end never waits for a person: an empty answers file leaves dialog
  // 315 waiting for its posts only.
  SetToml("ui", "frontend", "\"script\"");
  WriteAnswers("");
  SetToml("ui", "answers", "\"answers.txt\"");
  SetToml("ui", "transcript", "\"transcript.txt\"");
  SetToml("session", "backend", "\"dosbox\"");
  SetToml("session", "dosbox", testsupport::TomlLiteral(options.dosbox));
  // An empty option writes no key at all, which differs from writing "none".
  if (!options.sandbox.empty())
    SetToml("session", "sandbox", testsupport::TomlLiteral(options.sandbox));
  SetToml("session", "dosbox_machine", testsupport::TomlLiteral(options.dosboxMachine));
  if (options.videoMemoryKiB != 0)
    SetToml("session", "dosbox_video_memory", std::to_string(options.videoMemoryKiB));

  // Loading has to follow the last setting, or config_ would lack it; a file that does not load
  // throws.
  std::string error;
  std::optional<talven::MachineConfig> config = talven::LoadMachineConfig(Dir(), error);
  if (!config)
    throw std::runtime_error("machine.toml: " + error);
  config_ = *config;
}

// With boot drive D and command "RUNME", the launch is D:\TALVEN\MDOS\COMMAND.COM with inputs "/C
// RUNME".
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
  // Only a start code of 0 gives a session to use; after a failure, processId and result keep
  // their initial values.
  if (outcome.start == 0) {
    outcome.processId = session->ProcessId();
    outcome.result = session->Wait();
  }
  return outcome;
}

}  // namespace dosbox_test
