// Two and more kelmaris-host processes on one machine, on the command session backend. The
// module's state is the machine's: what one host's call leaves holds for another host's
// call for as long as some process has the module loaded (here the first host, kept loaded
// with --stay after its call), and is gone once every such process has ended, however it
// ended. The hosts' calls never overlap: each test starts a host only once the one before
// has returned from its call (the module supports one installation at a time on the
// machine).
//
// Whether a call detected shows in its host's transcript: dialog 317 (the utility choice,
// on the way to a detection without a requested mode), dialog 315 (the detection) and the
// DOS session's line; and in sessions.log, one line per session the machine ran.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/shared_state/state_machine.h"

namespace sharedstate {
namespace {

// Dialog 317 answered "use the defaults for the monitor type", then OK.
const std::string kDefaults = "317 check 529\n317 press 1\n";
const std::string kSessionLine =
    "session program=\"C:\\\\TALVEN\\\\MDOS\\\\COMMAND.COM\" "
    "inputs=\"/C C:\\\\TALVEN\\\\SVGATMP.BAT\" type=4 -> 0";
const std::string kSession = "inputs=/C C:\\TALVEN\\SVGATMP.BAT";
const std::string kOffered = "ChooseMode: 3 modes offered: 640x480x256, 800x600x256, 1024x768x256";

// The first host of a test: detects with the requested mode 800x600x256 (no dialog 317, no
// question to the host) and stays loaded.
std::unique_ptr<HostProcess> StartFirstWithRequestedMode(const StateMachine& machine) {
  std::unique_ptr<HostProcess> first =
      machine.Start("first", "", {"--stay", "primary", "--mode", "800x600x256"});
  EXPECT_TRUE(machine.ReadResult(*first)) << first->Out() << first->Err();
  EXPECT_EQ(first->Out(), OutputAround("800x600 256 colours", "800x600x256")) << first->Err();
  const std::string transcript = machine.Transcript("first");
  EXPECT_TRUE(InOrder(transcript, {"dialog 315 open", kSessionLine, "dialog 315 end code=0"}))
      << transcript;
  EXPECT_EQ(transcript.find("dialog 317"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("choose"), std::string::npos) << transcript;
  return first;
}

// A host whose first call on the machine detects, with no requested mode and the mode data
// file left by an earlier detection readable: dialog 317, the detection, the host's choice.
TEST(TwoHostsTest, OneHostClearsTheForcedDetectionForAnotherWhileItStaysLoaded) {
  StateMachine machine;
  std::unique_ptr<HostProcess> first =
      machine.Start("first", kDefaults + "choose 800x600x256\n", {"--stay", "primary"});
  ASSERT_TRUE(machine.ReadResult(*first)) << first->Out() << first->Err();
  EXPECT_EQ(first->Out(), OutputAround("800x600 256 colours", "800x600x256")) << first->Err();
  EXPECT_TRUE(InOrder(machine.Transcript("first"),
                      {"dialog 317 open", "dialog 317 end code=0", "dialog 315 open", kSessionLine,
                       "dialog 315 end code=0", "choose mode title=\"Display mode\" -> 2"}))
      << machine.Transcript("first");
  ASSERT_EQ(machine.Sessions(), std::vector<std::string>{kSession});

  // The first host's call has returned; the host still has the module loaded. The second
  // host's first call finds the detection no longer forced: no dialog, no session, only
  // the host's own choice among the modes of the mode data file.
  const HostRun second = machine.Run("second", "choose 1024x768x256\n", {"primary"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, OutputAround("1024x768 256 colours", "1024x768x256")) << second.err;
  EXPECT_EQ(machine.Transcript("second"),
            "choose mode title=\"Display mode\" -> 3 \"1024x768x256\"\n");
  EXPECT_NE(second.err.find(kOffered), std::string::npos) << second.err;
  EXPECT_EQ(machine.Sessions().size(), 1u);

  first->CloseStdin();
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_NE(first->Err().find("released: stdin closed"), std::string::npos) << first->Err();
}

// The requested mode that the first host's call kept settles the second host's call, which
// passes none: no ChooseMode (its answers hold no choice, which would cancel it), result
// 0, and the list rewritten around the first host's mode.
TEST(TwoHostsTest, RequestedModeLeftByOneHostIsInForceForAnother) {
  StateMachine machine;
  std::unique_ptr<HostProcess> first = StartFirstWithRequestedMode(machine);
  ASSERT_EQ(machine.Sessions().size(), 1u);

  const HostRun second = machine.Run("second", "", {"primary", "--selected"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, OutputAround("800x600 256 colours", "800x600x256")) << second.err;
  EXPECT_EQ(machine.Transcript("second"), "");
  EXPECT_EQ(second.err.find("ChooseMode"), std::string::npos) << second.err;
  EXPECT_EQ(machine.Sessions().size(), 1u);

  first->CloseStdin();
  EXPECT_EQ(first->Wait(), 0);
}

// What cannot be shared stays with each process: when the mode data file has gone, a
// second host's call detects with dialogs, help and a detection thread of its own
// process, while the first host, which made its own, still has the module loaded.
TEST(TwoHostsTest, AnotherHostDetectsWithItsOwnDialogsHelpAndThread) {
  StateMachine machine;
  const std::string help = "317 press 502\n";
  std::unique_ptr<HostProcess> first =
      machine.Start("first", help + kDefaults + "choose 800x600x256\n", {"--stay", "primary"});
  ASSERT_TRUE(machine.ReadResult(*first)) << first->Out() << first->Err();
  EXPECT_EQ(first->Out(), OutputAround("800x600 256 colours", "800x600x256")) << first->Err();
  EXPECT_TRUE(InOrder(machine.Transcript("first"),
                      {"dialog 317 open", "help window=317 panel=1312", "dialog 315 open"}))
      << machine.Transcript("first");

  std::filesystem::remove(machine.Dir() / "drives" / "C" / "TALVEN" / "SVGADATA.PMI");
  const HostRun second =
      machine.Run("second", help + kDefaults + "choose 1024x768x256\n", {"primary"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, OutputAround("1024x768 256 colours", "1024x768x256")) << second.err;
  EXPECT_TRUE(InOrder(machine.Transcript("second"),
                      {"dialog 317 open", "help window=317 panel=1312", "dialog 317 end code=0",
                       "dialog 315 open", kSessionLine, "dialog 315 end code=0",
                       "choose mode title=\"Display mode\" -> 3 \"1024x768x256\""}))
      << machine.Transcript("second");
  EXPECT_EQ(machine.Transcript("second").find("msgbox"), std::string::npos)
      << machine.Transcript("second");
  EXPECT_EQ(machine.Sessions(), (std::vector<std::string>{kSession, kSession}));

  first->CloseStdin();
  EXPECT_EQ(first->Wait(), 0);
}

// The module handle of the module's own resources is kept in the machine's state and means
// the same in every process: a second host's secondary call, which loads no resources,
// shows its error box with the strings that the first host's primary call loaded. The
// box's log line goes to the log of the host that made the call. Once the first host has
// gone, the state knows no resource module, and the module reads the same string from the
// table compiled into its own image.
std::string Log(const StateMachine& machine, const std::string& name) {
  return (machine.Dir() / (name + ".log")).string();
}

TEST(TwoHostsTest, AnotherHostsSecondaryCallShowsTheStringsTheFirstHostLoaded) {
  StateMachine machine;
  std::filesystem::remove(machine.Dir() / "package" / "MONITOR.CFG");
  std::unique_ptr<HostProcess> first = machine.Start(
      "first", "", {"--stay", "--log", Log(machine, "first"), "primary", "--mode", "800x600x256"});
  ASSERT_TRUE(machine.ReadResult(*first)) << first->Out() << first->Err();
  ASSERT_EQ(first->Out(), OutputAround("800x600 256 colours", "800x600x256")) << first->Err();

  const std::string box =
      "alarm\nmsgbox id=402 style=0x5040 title=\"SVGA Installation Error\" text=";
  // The monitor reader's code 2 (no such file) is the string id.
  const HostRun second = machine.Run("second", "adapter 1\n",
                                     {"--log", Log(machine, "second"), "secondary", "--selected"});
  EXPECT_EQ(second.exitStatus, 1) << second.err;
  EXPECT_EQ(second.out.substr(0, second.out.find('\n')), "result 2");
  EXPECT_NE(machine.Transcript("second").find(box + "\"Unable to resolve module handle\" -> 1"),
            std::string::npos)
      << machine.Transcript("second");
  EXPECT_EQ(machine.Read("second.log"), " 03/07/2026  14:05:09 Unable to resolve module handle\n");
  EXPECT_EQ(machine.Read("first.log"), "");

  first->CloseStdin();
  EXPECT_EQ(first->Wait(), 0);
  const HostRun third = machine.Run("third", "adapter 1\n",
                                    {"--log", Log(machine, "third"), "secondary", "--selected"});
  EXPECT_EQ(third.out.substr(0, third.out.find('\n')), "result 2");
  EXPECT_NE(machine.Transcript("third").find(box + "\"Unable to resolve module handle\" -> 1"),
            std::string::npos)
      << machine.Transcript("third");
}

// How the host that kept the module loaded goes away.
struct Ending {
  const char* name;
  int signal;  // 0: its stdin is closed
  int exitStatus;
};
void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class AfterTheLastHostTest : public testing::TestWithParam<Ending> {};

// Once every process that had the module loaded has ended, a new host starts from the
// initial values: its call detects again (the forced detection is back) and knows of no
// requested mode (dialog 317 is shown, and the host is asked to choose). A host killed
// with SIGKILL, which runs none of its own clean-up, leaves nothing behind either.
TEST_P(AfterTheLastHostTest, ANewHostStartsFromTheInitialValues) {
  const Ending& ending = GetParam();
  StateMachine machine;
  std::unique_ptr<HostProcess> first = StartFirstWithRequestedMode(machine);

  // While the first host lives, the state holds for another host.
  const HostRun second = machine.Run("second", "", {"primary"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, OutputAround("800x600 256 colours", "800x600x256")) << second.err;
  EXPECT_EQ(machine.Transcript("second"), "");

  if (ending.signal == 0) {
    first->CloseStdin();
  } else {
    first->Signal(ending.signal);
  }
  EXPECT_EQ(first->Wait(), ending.exitStatus) << first->Err();

  // Nobody has the module loaded now. The mode data file from the first detection is
  // still on C:, so only the forced detection makes the next call detect.
  const HostRun third = machine.Run("third", kDefaults + "choose 640x480x256\n", {"primary"});
  EXPECT_EQ(third.exitStatus, 0) << third.err;
  EXPECT_EQ(third.out, OutputAround("640x480 256 colours", "640x480x256")) << third.err;
  EXPECT_TRUE(
      InOrder(machine.Transcript("third"),
              {"dialog 317 open", "dialog 317 end code=0", "dialog 315 open", kSessionLine,
               "dialog 315 end code=0", "choose mode title=\"Display mode\" -> 1 \"640x480x256\""}))
      << machine.Transcript("third");
  EXPECT_NE(third.err.find(kOffered), std::string::npos) << third.err;
  EXPECT_EQ(machine.Sessions(), (std::vector<std::string>{kSession, kSession}));
}

INSTANTIATE_TEST_SUITE_P(Endings, AfterTheLastHostTest,
                         testing::Values(Ending{"StdinClosed", 0, 0}, Ending{"Sigterm", SIGTERM, 0},
                                         Ending{"Sigkill", SIGKILL, 128 + SIGKILL}),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sharedstate
