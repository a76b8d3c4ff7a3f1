// A throw-away machine for the primary install tests, made with the one test machine
// builder: the sample machine's drive C: and
// driver package copied into a temporary directory, and ways to run kelmaris-host or
// primary-test-host on it as child processes with a timeout. On the dosbox backend it is
// the sample machine itself (its machine.toml with the virtual clock); on the command
// backend, or with faults, a machine.toml of the test's own (virtual clock, script front
// end) with the sample's drives.
//
// On the command backend the DOS session is a shell script (session.sh) that stands in for
// the detection: it appends the session's inputs and what it finds on C: to sessions.log,
// appends the detection script it was given to scripts.log, copies session-data.pmi (when
// the test wrote one) to C:\TALVEN\SVGADATA.PMI as SVGA.EXE would, and ends with the code
// in session-result (0 when there is none).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_lines.h"

namespace primary_test {

namespace fs = std::filesystem;

enum class Backend { Command, Dosbox };

struct MachineOptions {
  Backend backend = Backend::Command;
  std::map<std::string, unsigned> faults;  // [faults]
};

// A test machine (tests/support/test_machine.h) with the stand-in session's records and
// the runs of the hosts.
class PrimaryMachine : public testsupport::TestMachine {
 public:
  explicit PrimaryMachine(const MachineOptions& options = {});

  // The mode data file on C: now, and what the stand-in session leaves there.
  void PutModeData(const std::string& text) const { Write("drives/C/TALVEN/SVGADATA.PMI", text); }
  void SessionWrites(const std::string& modeData) const { Write("session-data.pmi", modeData); }
  void SessionEndsWith(int code) const { Write("session-result", std::to_string(code) + "\n"); }

  // What the stand-in sessions recorded, one entry per session.
  std::vector<std::string> Sessions() const;
  std::vector<std::string> Scripts() const;

  // kelmaris-host with --machine and --answers (a file holding answers) before args.
  testsupport::ChildResult Host(const std::string& answers, std::vector<std::string> args) const;

  // primary-test-host with --machine, --dll, --package and --data-file (the mode data file
  // on C:) before the calls.
  testsupport::ChildResult TestHost(std::vector<std::string> calls) const;
  // The settings "answers=FILE" and "transcript=FILE" for one call of primary-test-host:
  // answers written to NAME.answers, the transcript going to NAME.transcript.
  std::vector<std::string> CallFiles(const std::string& name, const std::string& answers) const;
  std::string CallTranscript(const std::string& name) const { return Read(name + ".transcript"); }

 private:
  mutable int answerFiles_ = 0;  // numbers the answers files of Host
};

using testsupport::InOrder;
using testsupport::Lines;
// The number of times part occurs in text.
size_t Count(const std::string& text, const std::string& part);

}  // namespace primary_test
