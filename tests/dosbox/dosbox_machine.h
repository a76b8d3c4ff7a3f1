// A throw-away machine for the DOSBox tests, made with the one test machine builder: a
// machine.toml (read back with the system's own loader) and drive folders, the DOS
// programs of the build copied onto it, and a way to run one session on the dosbox backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "system/machine.h"
#include "system/os/dosbox_backend.h"
#include "tests/support/test_machine.h"

namespace dosbox_test {

struct MachineOptions {
  char bootDrive = 'C';
  std::map<char, std::string> drives = {{'C', "C"}};  // letter -> folder under drives/
  std::string path;                                   // the DOS PATH
  std::map<char, std::string> currentDirs;            // [current_dirs], made on the drives
  std::string dosboxMachine = "svga_s3";
  int videoMemoryKiB = 0;         // [session] dosbox_video_memory; 0: not written
  std::string dosbox = "dosbox";  // [session] dosbox
  std::string sandbox;            // [session] sandbox, when given
};

struct SessionOutcome {
  uint32_t start = 0;      // Start's code
  uint16_t result = 0;     // Wait's code, when it started
  uint32_t processId = 0;  // DOSBox's, when it started
};

// A test machine (tests/support/test_machine.h) on the dosbox backend, its machine.toml read
// back with the system's own loader.
class DosboxMachine : public testsupport::TestMachine {
 public:
  explicit DosboxMachine(const MachineOptions& options = {});

  const talven::MachineConfig& Config() const { return config_; }

  // Starts "COMMAND.COM /C command" on the dosbox backend and waits for its end.
  SessionOutcome Run(const std::string& command, const talven::DosboxLimits& limits = {}) const;
  SessionOutcome RunLaunch(const talven::SessionLaunch& launch,
                           const talven::DosboxLimits& limits = {}) const;

 private:
  talven::MachineConfig config_;
};

// The tests run without a window, as they do in CI.
void MakeHeadless();

}  // namespace dosbox_test
