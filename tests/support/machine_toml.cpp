/*
 * Builds the text of machine.toml by appending its lines in a fixed order, with the options filled
 * in.
 */
#include "tests/support/machine_toml.h"

namespace testsupport {

std::string TomlLiteral(const std::string& text) {
  return "'" + text + "'";
}

std::string MachineToml(const StandInMachineToml& options) {
  std::string toml =
      "boot_drive = \"C\"\n"
      "path = 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL'\n";
  // Must precede [drives], because a TOML key belongs to the last table header above it.
  if (options.libpath)
    toml += "libpath = 'C:\\TALVEN'\n";
  toml +=
      "[drives]\n"
      "A = \"no-medium\"\n"
      "C = \"drives/C\"\n"
      "[clock]\n"
      "mode = \"virtual\"\n"
      "start = \"2026-03-07T14:05:09\"\n"
      "[ui]\n";
  if (!options.frontend.empty())
    toml += "frontend = \"" + options.frontend + "\"\n";
  toml += "transcript = \"" + options.transcript + "\"\n";
  toml += "[session]\n" + options.session;
  return toml;
}

}  // namespace testsupport
