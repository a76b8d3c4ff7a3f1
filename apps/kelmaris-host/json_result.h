// `--json`: what became of a run, as one JSON object for the programs that drive the host
// (docs/host.md, "JSON result"; its schema is docs/host-result.schema.json).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kelmaris-host/outcome.h"
#include "apps/kelmaris-host/package.h"

namespace kelhost {

// The version of the object's form: raised when a field changes its meaning or goes away,
// not when one is added.
inline constexpr int kResultSchema = 1;

// Everything the object reports; what the run never reached stays empty (null).
struct RunReport {
  std::string command;                    // "primary", "secondary" or "demo"
  std::optional<std::string> entryPoint;  // "DEFAULT_PRIMARY", ... once it is known
  std::filesystem::path machine;          // empty: not known
  std::filesystem::path package;
  std::filesystem::path logFile;
  std::string frontEnd;  // "" not decided
  std::optional<std::string> requestedMode;
  std::optional<std::string> utilityCommand;
  bool called = false;             // the entry point was called
  std::optional<uint32_t> result;  // what it returned, once it has
  // "installed", "cancelled", "failed", "unanswered" (EndingName); "stuck" for an answers
  // file that did not fit, "not-run" when the entry point was never called.
  std::string outcome;
  int exitStatus = 0;
  std::string closing;  // the closing line, or the error that kept the call from being made
  CallOutcome call;     // what the host saw of the call (when called)
  std::vector<PackageEntry> primary;  // the lists as they read at the end (when called)
  std::vector<PackageEntry> secondary;
  std::vector<std::string> log;      // the lines this run added to the installation log
  std::vector<std::string> hints;    // the hint lines, without "hint: "
  std::optional<std::string> check;  // the first failing line of the machine check
  double seconds = 0;                // from the start of the run to the object
};

// A text as a JSON string's characters: one that is well-formed UTF-8 as it is; any other
// (a text of the machine's code page 850, as DOS files and the module's resources hold
// them) with each byte read as its code page 850 character.
std::string JsonText(std::string_view bytes);

// The object, on one line, without a line end.
std::string ResultJson(const RunReport& report);

}  // namespace kelhost
