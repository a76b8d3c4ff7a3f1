// The dosbox backend through the SessionBackend interface: result codes, refusals and
// failures to start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dosbox_machine.h"
#include "platform/os_services.h"
#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;
using dosbox_test::DosboxMachine;
using dosbox_test::MachineOptions;
using dosbox_test::SessionOutcome;

class DosboxBackend : public ::testing::Test {
 protected:
  void SetUp() override { dosbox_test::MakeHeadless(); }
};

// A .COM program that ends at once with the errorlevel: MOV AX,4Cxxh / INT 21h.
std::string ExitProgram(int errorlevel) {
  return std::string{'\xB8', static_cast<char>(errorlevel), '\x4C', '\xCD', '\x21'};
}

TEST_F(DosboxBackend, ErrorlevelOfTheScriptBecomesTheResultCode) {
  DosboxMachine machine;
  for (int level : {0, 1, 2, 37, 128, 200, 254, 255}) {
    SCOPED_TRACE(level);
    machine.WriteOnDrive("C:\\EXITCODE.COM", ExitProgram(level));
    // Through a batch file without a final line ending, as the detection script is.
    machine.WriteOnDrive("C:\\TALVEN\\SVGATMP.BAT", "@ECHO OFF\r\nC:\\EXITCODE.COM");
    SessionOutcome outcome = machine.Run("C:\\TALVEN\\SVGATMP.BAT");
    ASSERT_EQ(outcome.start, 0u);
    EXPECT_EQ(outcome.result, level);
  }
}

// The session sees each drive's current directory as the machine sets it, the boot drive
// current; COMSPEC names the boot drive's command interpreter.
TEST_F(DosboxBackend, SessionHasTheMachinesCurrentDirectoriesAndComspec) {
  MachineOptions options;
  options.bootDrive = 'D';
  options.drives = {{'C', "C"}, {'D', "D"}};
  options.currentDirs = {{'C', "WORK"}, {'D', "DATA/SUB"}};
  DosboxMachine machine(options);
  // Relative names: each resolves against its drive's current directory.
  machine.WriteOnDrive("D:\\TALVEN\\SVGATMP.BAT",
                       "@ECHO OFF\r\nECHO here>HERE.TXT\r\nECHO there>C:THERE.TXT\r\n"
                       "SET>C:\\ENV.TXT\r\n");
  SessionOutcome outcome = machine.Run("D:\\TALVEN\\SVGATMP.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(machine.ReadOnDrive("D:\\DATA\\SUB\\HERE.TXT"), "here\r\n");
  EXPECT_EQ(machine.ReadOnDrive("C:\\WORK\\THERE.TXT"), "there\r\n");
  EXPECT_NE(machine.ReadOnDrive("C:\\ENV.TXT").find("COMSPEC=D:\\COMMAND.COM\r\n"),
            std::string::npos)
      << machine.ReadOnDrive("C:\\ENV.TXT");
}

TEST_F(DosboxBackend, ProgramRunDirectlyGivesItsErrorlevelToo) {
  DosboxMachine machine;
  machine.WriteOnDrive("C:\\EXITCODE.COM", ExitProgram(42));
  EXPECT_EQ(machine.Run("C:\\EXITCODE.COM").result, 42);
  // A program other than the command interpreter runs with its inputs as command line.
  talven::SessionLaunch launch;
  launch.program = "C:\\EXITCODE.COM";
  EXPECT_EQ(machine.RunLaunch(launch).result, 42);
}

TEST_F(DosboxBackend, BatchFileNamedWithoutExtensionComesBackWithItsErrorlevel) {
  MachineOptions options;
  options.path = "C:\\TOOLS";
  DosboxMachine machine(options);
  machine.WriteOnDrive("C:\\EXITCODE.COM", ExitProgram(9));
  // Found along PATH; a batch file run without CALL would never come back to the wrapper.
  machine.WriteOnDrive("C:\\TOOLS\\RUNME.BAT", "@ECHO OFF\r\nC:\\EXITCODE.COM\r\n");
  EXPECT_EQ(machine.Run("RUNME").result, 9);
  EXPECT_EQ(machine.Run("runme.bat").result, 9);
}

TEST_F(DosboxBackend, ScriptThatEndsTheShellGivesNoResult) {
  DosboxMachine machine;
  machine.WriteOnDrive("C:\\QUIT.BAT", "ECHO leaving\r\nEXIT\r\n");
  SessionOutcome outcome = machine.Run("C:\\QUIT.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, talven::kDosboxNoResultCode);
}

TEST_F(DosboxBackend, RequestsThatCannotBeRunAreRefused) {
  struct Case {
    const char* program;
    const char* inputs;
  };
  DosboxMachine machine;
  for (Case c : {Case{"C:\\TALVEN\\MDOS\\COMMAND.COM", ""},
                 Case{"C:\\TALVEN\\MDOS\\COMMAND.COM", "/K C:\\X.BAT"},
                 Case{"C:\\TALVEN\\MDOS\\COMMAND.COM", "/C"},
                 // A line break would put a second command into the wrapper.
                 Case{"C:\\TALVEN\\MDOS\\COMMAND.COM", "/C C:\\X.BAT\r\nDEL C:\\*.*"},
                 Case{"C:\\X.EXE\nDEL C:\\*.*", ""}, Case{"", ""}}) {
    SCOPED_TRACE(std::string(c.program) + " | " + c.inputs);
    talven::SessionLaunch launch;
    launch.program = c.program;
    launch.inputs = c.inputs;
    EXPECT_EQ(machine.RunLaunch(launch).start, TV_ERROR_SMG_SESSION_NOT_STARTED);
  }
}

TEST_F(DosboxBackend, MissingDosboxFailsToStart) {
  for (const char* program : {"/nonexistent/dosbox", "talven-no-such-dosbox"}) {
    SCOPED_TRACE(program);
    MachineOptions options;
    options.dosbox = program;
    DosboxMachine machine(options);
    EXPECT_EQ(machine.Run("C:\\X.BAT").start, TV_ERROR_SMG_SESSION_NOT_STARTED);
  }
}

TEST_F(DosboxBackend, DosboxThatEndsBeforeItsShellRunsFailsToStart) {
  MachineOptions options;
  options.dosbox = "false";
  DosboxMachine machine(options);
  EXPECT_EQ(machine.Run("C:\\X.BAT").start, TV_ERROR_SMG_SESSION_NOT_STARTED);
}

// The processes whose command line holds text, every process of the system looked at.
std::vector<pid_t> ProcessesWith(const std::string& text) {
  return testsupport::ProcessesWhere([&text](pid_t pid) {
    return testsupport::CommandLineOf(pid).find(text) != std::string::npos;
  });
}

// A DOSBox that never runs its shell is killed at the start's deadline, and with it what it
// started, in the sandbox and without one.
TEST_F(DosboxBackend, DosboxThatHangsBeforeItsShellRunsIsKilled) {
  for (const char* sandbox : {"none", "bwrap"}) {
    SCOPED_TRACE(sandbox);
    DosboxMachine probe;
    fs::path fake = probe.Dir() / "hanging-dosbox";
    // A shell that waits for its sleep: its command line names the fake until it is killed.
    std::ofstream(fake) << "#!/bin/sh\nsleep 600\n";
    fs::permissions(fake, fs::perms::owner_all);
    MachineOptions options;
    options.dosbox = fake.string();
    options.sandbox = sandbox;
    DosboxMachine machine(options);
    talven::DosboxLimits limits;
    limits.start = std::chrono::milliseconds(1500);
    EXPECT_EQ(machine.Run("C:\\X.BAT", limits).start, TV_ERROR_SMG_SESSION_NOT_STARTED);
    for (pid_t pid : ProcessesWith(fake.string()))
      EXPECT_TRUE(testsupport::ProcessEnds(pid, 30))
          << "the hanging program " << pid << " still runs";
  }
}

// A DOSBox that does not get to its session says why on standard error, with the last line
// of its own output: one that ends first, and one that hangs until the start limit.
TEST_F(DosboxBackend, DosboxThatDoesNotGetToTheSessionSaysWhy) {
  struct Case {
    const char* name;
    const char* script;
    const char* said;
  };
  const Case cases[] = {
      {"ends", "echo \"bwrap: Can't mount proc on /newroot/proc\" >&2\nexit 1\n",
       "talven: DOSBox ended before it got to the session, its last output: bwrap: Can't mount "
       "proc on /newroot/proc; the DOS session is not started\n"},
      {"hangs", "printf 'DOSBox version 0.74\\r\\n\\033[2J\\r\\n\\r\\n'\nexec sleep 600\n",
       "talven: DOSBox did not get to the session in time, its last output: \\x1B[2J; the DOS "
       "session is not started\n"},
      {"says nothing", "exit 3\n",
       "talven: DOSBox ended before it got to the session; the DOS session is not started\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosboxMachine probe;
    const fs::path fake = probe.Dir() / "failing-dosbox";
    std::ofstream(fake) << "#!/bin/sh\n" << c.script;
    fs::permissions(fake, fs::perms::owner_all);
    MachineOptions options;
    options.dosbox = fake.string();
    options.sandbox = "none";
    DosboxMachine machine(options);
    talven::DosboxLimits limits;
    limits.start = std::chrono::milliseconds(1500);
    ::testing::internal::CaptureStderr();
    const uint32_t start = machine.Run("C:\\X.BAT", limits).start;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(start, TV_ERROR_SMG_SESSION_NOT_STARTED);
    EXPECT_EQ(said, c.said);
  }
}

// Where bubblewrap cannot run (not installed; a system without user namespaces, as a fake
// bwrap that fails stands for), the session runs without a sandbox, and stderr says so once
// per process however many sessions run.
TEST_F(DosboxBackend, WithoutASandboxToBeHadTheSessionRunsAndSaysSoOnce) {
  DosboxMachine probe;
  const fs::path failing = probe.Dir() / "bwrap-without-namespaces";
  std::ofstream(failing) << "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\n"
                            "exit 1\n";
  fs::permissions(failing, fs::perms::owner_all);
  struct Case {
    std::string sandbox;
    std::string why;
    int sessions;
  } cases[] = {
      {(probe.Dir() / "no-such-bwrap").string(), "it is not installed", 2},
      {failing.string(), "it cannot make a sandbox here", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sandbox);
    MachineOptions options;
    options.sandbox = c.sandbox;
    DosboxMachine machine(options);
    machine.WriteOnDrive("C:\\EXITCODE.COM", ExitProgram(7));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < c.sessions; ++i) {
      SessionOutcome outcome = machine.Run("C:\\EXITCODE.COM");
      EXPECT_EQ(outcome.start, 0u);
      EXPECT_EQ(outcome.result, 7);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line =
        "talven: bubblewrap (" + c.sandbox + ") cannot run DOS sessions: " + c.why;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
    EXPECT_NE(err.find(line), std::string::npos) << err;
  }
}

TEST_F(DosboxBackend, ScratchDirectoryIsRemovedAfterTheSession) {
  DosboxMachine machine;
  machine.WriteOnDrive("C:\\EXITCODE.COM", ExitProgram(0));
  fs::path scratch = machine.Dir() / "tmp";
  fs::create_directory(scratch);
  const char* oldTmp = getenv("TMPDIR");
  std::string saved = oldTmp ? oldTmp : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  SessionOutcome outcome = machine.Run("C:\\EXITCODE.COM");
  if (oldTmp) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(outcome.start, 0u);
  EXPECT_TRUE(fs::is_empty(scratch));
}

}  // namespace
