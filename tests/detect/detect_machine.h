// The machines of the detection tests, made with the one test machine builder from a few
// choices: the boot drive, the DOS PATH, the drives with a medium, their current
// directories, [faults], the clock's start, and the shell lines of a stand-in session.
// The script front end with an empty answers file: dialog 315 waits for its posts only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/select_machine.h"
#include "tests/support/test_machine.h"

namespace detect_test {

using testsupport::TestMachine;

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

TestMachine DetectMachine(const MachineOptions& options);

}  // namespace detect_test
