// The text of a test machine's machine.toml, written one way for every area: the sample
// machine's drive C, the virtual clock at a fixed start, the script front end and a stand-in
// DOS session (session.sh in the machine directory) unless a test asks for other lines.
#pragma once

#include <string>

namespace testsupport {

// TOML literal string: single quotes keep DOS backslashes as they are.
std::string TomlLiteral(const std::string& text);

struct StandInMachineToml {
  bool libpath = true;              // LIBPATH C:\TALVEN
  std::string frontend = "script";  // empty: no front end line (the machine's default)
  std::string transcript = "transcript.txt";
  // The lines of [session]: the stand-in session script, or (e.g.) a DOSBox machine.
  std::string session = "backend = \"command\"\ncommand = \"session.sh\"\n";
};

std::string MachineToml(const StandInMachineToml& options = {});

}  // namespace testsupport
