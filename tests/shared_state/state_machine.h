// A throw-away machine on which several kelmaris-host processes run, one after the other
// or side by side, so that the tests can watch what the module's machine-wide state
// carries from one process to the next.
//
// Two flavours:
//   - Command: drive C: of the sample machine, a small driver package of the test's own
//     (one adapter, one monitor) and the command session backend, whose DOS session is a shell
//     script standing in for the detection: it writes C:\TALVEN\SVGADATA.PMI (through
//     TALVEN_DRIVE_C) as SVGA.EXE would, and appends a line per session to sessions.log.
//   - SampleInDosbox: a copy of the sample machine with its own package, SVGA.EXE and
//     MONSEL.EXE, detecting in a headless DOSBox.
// Both are made with the one test machine builder (tests/support/test_machine.h).
// Both run the virtual clock. Every process gets its own answers file (--answers) and its
// own transcript.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/shared_state/host_process.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_lines.h"

namespace sharedstate {

namespace fs = std::filesystem;

// This build's kelmaris-host.
extern const fs::path kHost;

enum class Flavour { Command, SampleInDosbox };

// What a host that has ended left.
struct HostRun {
  std::optional<int> exitStatus;  // nothing: it did not end in time and was killed
  std::string out;
  std::string err;
};

class StateMachine {
 public:
  explicit StateMachine(Flavour flavour = Flavour::Command);

  const fs::path& Dir() const { return machine_.Dir(); }
  // The text the host's output ends with: the secondary list, which no primary call
  // changes.
  const std::string& OutputTail() const { return tail_; }

  // Starts host (this build's kelmaris-host unless another is named) as the process called
  // name: "--machine DIR --answers NAME.answers", then args. Its transcript goes to
  // NAME.transcript and its stderr to NAME.err.
  //
  // The transcript is the machine's [ui] transcript, which a host reads once, when it
  // starts: machine.toml is written anew for each process. So the next process may be
  // started only once this one has printed its result.
  std::unique_ptr<HostProcess> Start(const std::string& name, const std::string& answers,
                                     const std::vector<std::string>& args,
                                     const fs::path& host = kHost) const;
  // Reads a started host's output up to its end (OutputTail): false when it ended or the
  // deadline passed before.
  bool ReadResult(HostProcess& process) const { return process.ReadUntil(tail_); }
  // Starts a host with its stdin closed at once (so that --stay, if given, does not hold
  // it), and waits for its end.
  HostRun Run(const std::string& name, const std::string& answers,
              const std::vector<std::string>& args, const fs::path& host = kHost) const;

  // A process's transcript ("" when it wrote none).
  std::string Transcript(const std::string& name) const;
  // A file of the machine directory ("" when there is none).
  std::string Read(const fs::path& relative) const;
  // The sessions the stand-in DOS session ran (Command flavour), one line each.
  std::vector<std::string> Sessions() const;
  // The file that holds the module's machine-wide state.
  fs::path SegmentFile() const { return Dir() / ".talven" / "segments" / "KELMARIS.seg"; }

 private:
  testsupport::TestMachine machine_;
  std::string tail_;
};

// kelmaris-host's output on a Command machine after a call that returned 0 and rewrote
// the list around the entry with this name and mode.
std::string OutputAround(const std::string& name, const std::string& mode);

using testsupport::InOrder;

}  // namespace sharedstate
