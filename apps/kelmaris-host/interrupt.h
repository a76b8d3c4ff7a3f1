// Ctrl+C (SIGINT) or SIGTERM during an install: the terminal is given back, the host says
// in one closing line that the installation was stopped and, when the detection was
// running the monitor utility (its record of the start-up files is on the boot drive),
// that the next install puts the start-up files back; then the signal ends the process as
// it would have.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelhost {

class InterruptNotice {
 public:
  // recordFile: the host file of the detection's start-up record (none: not looked for);
  // the two lines are written as given, each after "kelmaris-host: ". quiet: no line.
  InterruptNotice(bool quiet, std::optional<std::filesystem::path> recordFile,
                  const std::string& plainLine, const std::string& recordLine);
  ~InterruptNotice();  // the handlers there were before
  InterruptNotice(const InterruptNotice&) = delete;
  InterruptNotice& operator=(const InterruptNotice&) = delete;
};

// The closing lines: "interrupted: ..." for SIGINT (Ctrl+C) and SIGTERM alike.
std::string InterruptedLine();
std::string InterruptedWithRecordLine(const std::string& record, const std::string& copies);

}  // namespace kelhost
