// `kelmaris-host check`: a machine looked at as an installation will use it, one line per
// check with what to do when it fails. The same checks explain a failed install: the host
// prints the first failing one after the call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/machine.h"

namespace kelhost {

struct CheckLine {
  enum class Verdict { Ok, Warn, Fail } verdict = Verdict::Ok;
  std::string topic;  // "SVGA.EXE", "boot drive", ...
  std::string text;   // what was found; for a failure, also what to do
};

// "ok    TOPIC: TEXT", "warn  TOPIC: TEXT" or "FAIL  TOPIC: TEXT".
std::string FormatCheckLine(const CheckLine& line);

// Every check of the machine in dir and the package file (empty: the machine's own),
// in order. A machine.toml that cannot be read is the only line: nothing else can be
// looked at. Selects the machine for this process.
std::vector<CheckLine> CheckMachineDirectory(const std::filesystem::path& dir,
                                             const std::filesystem::path& package);

// The checks of the machine this process has selected (the install's own), without the
// machine.toml line.
std::vector<CheckLine> CheckSelectedMachine(const talven::MachineConfig& machine,
                                            const std::filesystem::path& package);

// The first failing line, if any.
std::optional<CheckLine> FirstFailure(const std::vector<CheckLine>& lines);

// The directories of a DOS PATH, in order, without blanks around them; empty ones left out.
std::vector<std::string> PathEntries(const std::string& path);

// The first name of a DOS path that DOS does not see as it is (more than 8 characters, a
// dot and 3, or a blank), if any: DOSBox shows such names only as made-up short ones.
std::optional<std::string> FirstLongName(const std::string& dosPath);

// What a detection that did not end left on the boot drive: its record of the start-up
// files whose originals are in their copies (the next detection puts them back first),
// and the copies themselves.
struct LeftOvers {
  std::optional<std::string> record;  // the record's DOS path, when there is one
  std::vector<std::string> copies;    // the DOS paths of the copies there are
};
LeftOvers FindLeftOvers(const talven::MachineConfig& machine);

// Where the detection's record of the start-up files would lie on the host (it need not
// exist), with the DOS paths of the record and of the copies; nothing when the boot drive
// has no medium or no TALVEN folder.
struct StartupRecordPlace {
  std::filesystem::path host;
  std::string record;
  std::vector<std::string> copies;
};
std::optional<StartupRecordPlace> FindStartupRecordPlace(const talven::MachineConfig& machine);

// The detection script the module last wrote (BOOT:\TALVEN\SVGATMP.BAT), if it can be read.
std::optional<std::string> ReadDetectionScript(const talven::MachineConfig& machine);

}  // namespace kelhost
