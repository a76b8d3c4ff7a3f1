// Copies of the sample machine for the fault tests (made with the one test machine
// builder), and kelmaris-host run on them as a
// child process that a test can signal and kill at a moment it chooses.
//
// On the command backend the DOS session is session.sh, a stand-in for the monitor utility
// and the SVGA tool: it changes CONFIG.SYS and AUTOEXEC.BAT as a utility does, writes the mode
// data file and ends with 0 (or the code SessionEndsWith gives). Told to hold (HoldAt), it stops at
// that stage and waits: it writes "STAGE PID" into a FIFO that the test reads (WaitForHold), then
// waits until the test releases it (Release). So a test acts while the session is at a known point,
// with no timing involved.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/processes.h"

#include "tests/support/test_machine.h"

namespace fault_test {

namespace fs = std::filesystem;

enum class Backend { Command, Dosbox };

// kelmaris-host started directly (no wrapper, so that a signal reaches the host itself),
// with stdin from /dev/null and its output in files.
class HostProcess {
 public:
  // env entries "NAME=VALUE" are added to the environment. With errFifo the host's stderr
  // goes into that FIFO (which the test holds open), so that a test can wait for a line.
  HostProcess(const fs::path& directory, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, const fs::path& errFifo = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status (128 + N when signal N ended it); the host is killed after
  // timeoutSeconds.
  int Wait(int timeoutSeconds = 120);
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path out_;
  fs::path err_;
};

// Processes as /proc shows them (tests/support/processes.h).
using testsupport::ChildrenOf;
using testsupport::CommandLineOf;
using testsupport::ParentOf;
using testsupport::ProcessEnds;
using testsupport::StartTimeOf;

// The record's owner line ("OWNER PID START BOOT-ID" and CR LF) of a running process, read from
// /proc as the system reads it; empty when pid does not run.
std::string OwnerLineOf(pid_t pid);

// The janitor among a host's children: the shell that removes its temporary folders.
std::optional<pid_t> JanitorOf(pid_t host);

// The names in folder that begin with prefix.
std::vector<std::string> LeftIn(const fs::path& folder, const std::string& prefix);

// Whether DOSBox can be run here.
bool DosboxInstalled();

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A test machine (tests/support/test_machine.h) with the stand-in session's FIFOs.
class FaultMachine : public testsupport::TestMachine {
 public:
  explicit FaultMachine(Backend backend = Backend::Command);
  ~FaultMachine();
  FaultMachine(const FaultMachine&) = delete;
  FaultMachine& operator=(const FaultMachine&) = delete;

  // The start-up files as the machine came: the originals.
  const std::string& ConfigSys() const { return configSys_; }
  const std::string& AutoexecBat() const { return autoexecBat_; }
  // Both start-up files byte for byte as they came, and no copy or record left.
  ::testing::AssertionResult OriginalsInPlace() const;

  // The record C:\TALVEN\STARTUP.DSP is there, names process owner as its owner on its first
  // line, and lists lines after it.
  ::testing::AssertionResult RecordOf(pid_t owner, const std::string& lines) const;

  // kelmaris-host primary with the utility (none when empty), answers from NAME.answers
  // (by default the choice of 640x480x256), the log in NAME.log.
  std::vector<std::string> PrimaryArgs(const std::string& name,
                                       const std::string& utility = "C:\\UTIL\\MONSEL.EXE /T:3",
                                       const std::string& answers = "") const;
  std::string HostLog(const std::string& name) const { return Read(name + ".log"); }

  // The stand-in session holds at stage ("saved": before it changes anything; "changed":
  // after it changed both start-up files; "written": after it wrote the mode data file);
  // "" holds nowhere.
  void HoldAt(const std::string& stage) const;
  // The stand-in session ends with code (after writing the mode data file) instead of 0.
  void SessionEndsWith(int code) const { Write("session-result", std::to_string(code) + "\n"); }
  // The pid of the session holding at stage, once it is there; nothing when no session
  // got there within timeoutSeconds.
  std::optional<pid_t> WaitForHold(const std::string& stage, int timeoutSeconds = 60);
  void Release();

 private:
  std::string configSys_;
  std::string autoexecBat_;
  int heldFifo_ = -1;     // the session writes "STAGE PID" here
  int releaseFifo_ = -1;  // the test writes a line here to let it go on
};

}  // namespace fault_test
