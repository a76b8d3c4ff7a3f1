// A temporary machine for the utility-dialog tests (made with the one test machine
// builder), and the run of utility-scenario on it.
//
// The machine has a virtual clock, the script front end, a C: drive with
// C:\UTIL\MONSET.EXE and C:\TALVEN\SVGA.EXE (on PATH unless the test says otherwise), and
// an A: drive without a medium. The directory is removed when the machine goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace utility_test {

struct MachineOptions {
  bool svgaOnPath = true;                  // PATH names C:\TALVEN, which holds SVGA.EXE
  bool helpLibrary = true;                 // C:\TALVEN\HELP\BRENTHOL.HLP is there
  std::map<std::string, uint32_t> faults;  // [faults] of machine.toml
};

inline MachineOptions SvgaOnPath(bool onPath) {
  MachineOptions options;
  options.svgaOnPath = onPath;
  return options;
}

inline MachineOptions WithoutHelpLibrary() {
  MachineOptions options;
  options.helpLibrary = false;
  return options;
}

// What one run of utility-scenario gave.
struct ScenarioResult {
  int exitStatus = -1;
  std::vector<std::string> output;  // its standard output, line by line
  // The value printed as "key=value" (key may be "choice code": the line's start).
  std::optional<std::string> Value(const std::string& key) const;
};

class ScenarioMachine {
 public:
  explicit ScenarioMachine(MachineOptions options = {});

  // Runs utility-scenario with these actions, the answers file holding answers. The
  // transcript is emptied first. A run that does not end within a minute is killed.
  ScenarioResult Run(const std::vector<std::string>& answers,
                     const std::vector<std::string>& actions);

  // The transcript of the last run, line by line.
  std::vector<std::string> Transcript() const;

  // The detection script's lines (without line ends), none when it was not written.
  std::optional<std::vector<std::string>> ScriptLines() const;

  const std::filesystem::path& Directory() const { return machine_.Dir(); }

 private:
  testsupport::TestMachine machine_;
};

// A text as the transcript writes it: in double quotes, escaped as a JSON string.
std::string Quoted(const std::string& text);

// The transcript lines that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix);

}  // namespace utility_test
