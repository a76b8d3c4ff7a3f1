// MONSEL.EXE in DOSBox: the monitor type chosen is recorded in the start-up files.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "dosbox_machine.h"

namespace {

using dosbox_test::DosboxMachine;
using dosbox_test::SessionOutcome;

const char* const kConfig = "C:\\CONFIG.SYS";
const char* const kAutoexec = "C:\\AUTOEXEC.BAT";

// Each test gets its own machine with MONSEL.EXE installed but no start-up files; a test that
// needs them writes them first.
class Monsel : public ::testing::Test {
 protected:
  void SetUp() override {
    dosbox_test::MakeHeadless();
    machine_.InstallDosProgram("MONSEL.EXE", "C:\\UTIL\\MONSEL.EXE");
  }
  DosboxMachine machine_;
};

struct ChoiceCase {
  const char* option;
  const char* name;
};

TEST_F(Monsel, UnattendedChoiceCreatesMissingStartupFiles) {
  // 1 and 5 are the ends of the accepted range, and the lower-case /t shows that letter case does
  // not matter.
  for (ChoiceCase c : {ChoiceCase{"/T:1", "VGA"}, ChoiceCase{"/t:3", "SVGA1024"},
                       ChoiceCase{"/T:5", "MULTI1280"}}) {
    SCOPED_TRACE(c.option);
    // The cases share one machine: without the removal the second case would replace the first
    // one's line instead of creating the file. Removing a file that does not exist is no error, as
    // in the first pass.
    std::filesystem::remove(machine_.OnDrive(kConfig));
    std::filesystem::remove(machine_.OnDrive(kAutoexec));
    SessionOutcome outcome = machine_.Run(std::string("C:\\UTIL\\MONSEL.EXE ") + c.option);
    ASSERT_EQ(outcome.start, 0u);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(machine_.ReadOnDrive(kConfig), std::string("REM MONITOR=") + c.name + "\r\n");
    EXPECT_EQ(machine_.ReadOnDrive(kAutoexec), std::string("SET MONITOR=") + c.name + "\r\n");
  }
}

TEST_F(Monsel, EarlierChoiceIsReplacedAndTheRestKept) {
  // An earlier line in other letter case and indented, a second one, a last line without
  // CR LF, and text after a Ctrl-Z.
  machine_.WriteOnDrive(kConfig,
                        "DEVICE=C:\\DOS\\HIMEM.SYS\r\nrem monitor=VGA\r\nFILES=30\r\n"
                        "  REM MONITOR=OLD\r\nBUFFERS=20");
  // The literal is split after \x1A because a hex escape takes in all hex digits that follow, here
  // the "af" of "after".
  machine_.WriteOnDrive(kAutoexec,
                        "@ECHO OFF\r\nPATH C:\\DOS\r\n\x1A"
                        "after the end");
  SessionOutcome outcome = machine_.Run("C:\\UTIL\\MONSEL.EXE /T:2");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 0);
  // The first monitor line is rewritten where it stands, the indented second one is dropped, and
  // BUFFERS=20 still ends without CR LF.
  EXPECT_EQ(machine_.ReadOnDrive(kConfig),
            "DEVICE=C:\\DOS\\HIMEM.SYS\r\nREM MONITOR=SVGA800\r\nFILES=30\r\nBUFFERS=20");
  // Ctrl-Z counts as the end of the text: it and what follows are gone, and the new line stands in
  // their place.
  EXPECT_EQ(machine_.ReadOnDrive(kAutoexec),
            "@ECHO OFF\r\nPATH C:\\DOS\r\nSET MONITOR=SVGA800\r\n");

  // A second run changes only the value.
  outcome = machine_.Run("C:\\UTIL\\MONSEL.EXE /T:4");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(machine_.ReadOnDrive(kConfig),
            "DEVICE=C:\\DOS\\HIMEM.SYS\r\nREM MONITOR=SVGA1024I\r\nFILES=30\r\nBUFFERS=20");
  EXPECT_EQ(machine_.ReadOnDrive(kAutoexec),
            "@ECHO OFF\r\nPATH C:\\DOS\r\nSET MONITOR=SVGA1024I\r\n");
}

// Without a keyboard (DOSBox without a display) the menu gives up instead of waiting for
// ever: errorlevel 4, nothing changed.
TEST_F(Monsel, MenuWithoutAKeyGivesUpAndChangesNothing) {
  machine_.WriteOnDrive(kConfig, "FILES=30\r\n");
  machine_.WriteOnDrive(kAutoexec, "@ECHO OFF\r\n");
  // /W:1 is what makes the menu give up by itself; without it the menu waits until the session's
  // run limit ends it.
  SessionOutcome outcome = machine_.Run("C:\\UTIL\\MONSEL.EXE /W:1");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 4);
  EXPECT_EQ(machine_.ReadOnDrive(kConfig), "FILES=30\r\n");
  EXPECT_EQ(machine_.ReadOnDrive(kAutoexec), "@ECHO OFF\r\n");
}

TEST_F(Monsel, WrongArgumentsGiveErrorlevel1AndChangeNothing) {
  machine_.WriteOnDrive(kConfig, "FILES=30\r\n");
  machine_.WriteOnDrive(kAutoexec, "@ECHO OFF\r\n");
  // 0 and 6 lie just outside the range of /T. /W:1 and /T:1 are each accepted alone but refused
  // together.
  for (const char* arguments :
       {"/T:0", "/T:6", "/T:", "/X", "/T:1 more", "/?", "3", "/W:0", "/W:", "/W:1 /T:1"}) {
    SCOPED_TRACE(arguments);
    SessionOutcome outcome = machine_.Run(std::string("C:\\UTIL\\MONSEL.EXE ") + arguments);
    ASSERT_EQ(outcome.start, 0u);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(machine_.ReadOnDrive(kConfig), "FILES=30\r\n");
    EXPECT_EQ(machine_.ReadOnDrive(kAutoexec), "@ECHO OFF\r\n");
  }
}

TEST_F(Monsel, MenuWaitingForAKeyInAHeadlessSessionIsKilledAtTheRunLimit) {
  machine_.WriteOnDrive(kConfig, "FILES=30\r\n");
  talven::DosboxLimits limits;
  // Shortens only the limit for the running session; the limit for starting keeps its default, so
  // the start still succeeds and the kill shows up in result.
  limits.run = std::chrono::seconds(3);
  SessionOutcome outcome = machine_.Run("C:\\UTIL\\MONSEL.EXE", limits);
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, talven::kDosboxKilledCode);
  // Signal 0 delivers nothing and only asks whether the process exists. A killed child that nobody
  // has waited for would still count as existing, so this also needs the backend to have reaped
  // it.
  EXPECT_NE(kill(static_cast<pid_t>(outcome.processId), 0), 0) << "DOSBox still runs";
  EXPECT_EQ(machine_.ReadOnDrive(kConfig), "FILES=30\r\n");
}

TEST_F(Monsel, TwoLineDetectionScriptRunsTheUtilityThenTheTool) {
  // The script as the module writes it for the utility command C:\UTIL\MONSEL.BAT.
  machine_.InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
  machine_.WriteOnDrive("C:\\UTIL\\MONSEL.BAT", "@C:\\UTIL\\MONSEL.EXE /T:3\r\n");
  // CALL brings control back to the second line when the utility's batch file ends; without it
  // SVGA.EXE would never run.
  machine_.WriteOnDrive("C:\\TALVEN\\SVGATMP.BAT",
                        "CALL C:\\UTIL\\MONSEL.BAT\r\nC:\\TALVEN\\SVGA.EXE ON");
  SessionOutcome outcome = machine_.Run("C:\\TALVEN\\SVGATMP.BAT");
  ASSERT_EQ(outcome.start, 0u);
  // This is the errorlevel of SVGA.EXE, the last program run. That MONSEL did its work shows only
  // in AUTOEXEC.BAT below.
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(machine_.ReadOnDrive(kAutoexec), "SET MONITOR=SVGA1024\r\n");
  EXPECT_NE(machine_.ReadOnDrive("C:\\TALVEN\\SVGADATA.PMI").find("Graphics Mode: 1024x768x256."),
            std::string::npos);
}

}  // namespace
