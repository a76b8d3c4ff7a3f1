// Two kelmaris-host processes on a copy of the sample machine, detecting in a real,
// headless DOSBox that runs SVGA.EXE on the emulated S3 adapter. The machine detects once:
// the second host's call comes after the first host's call has returned, while the first
// host still has the module loaded (--stay).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/shared_state/state_machine.h"

namespace sharedstate {
namespace {

bool DosboxInstalled() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::error_code ec;
    if (!folder.empty() && fs::exists(fs::path(folder) / "dosbox", ec))
      return true;
  }
  return false;
}

// The progress line of the host's ChooseMode callback, with the modes offered.
std::string OfferedLine(const std::string& err) {
  const size_t at = err.find("ChooseMode: ");
  return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
}

std::string SampleOutputAround(const std::string& name, const std::string& mode) {
  return "result 0\nprimary:\nCSVGA" + name + "\t\n" + name + "\t" + mode +
         "\nSVGA display fonts\t\nSVGA display utilities\t\n"
         "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";
}

TEST(TwoSampleHostsTest, DetectOnceWhileTheFirstStaysLoaded) {
  if (!DosboxInstalled())
    GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  StateMachine machine(Flavour::SampleInDosbox);

  // The sample's own answers: the defaults for the monitor type, then 1024x768x256.
  std::unique_ptr<HostProcess> first = machine.Start(
      "first", testsupport::ReadFile(machine.Dir() / "answers.txt"), {"--stay", "primary"});
  ASSERT_TRUE(machine.ReadResult(*first)) << first->Out() << first->Err();
  EXPECT_EQ(first->Out(), SampleOutputAround("1024x768 256 colours", "1024x768x256"))
      << first->Err();
  EXPECT_TRUE(InOrder(machine.Transcript("first"),
                      {"dialog 317 open", "dialog 317 end code=0", "dialog 315 open",
                       "session program=\"C:\\\\TALVEN\\\\MDOS\\\\COMMAND.COM\" "
                       "inputs=\"/C C:\\\\TALVEN\\\\SVGATMP.BAT\" type=4 -> 0",
                       "dialog 315 end code=0", "choose mode"}))
      << machine.Transcript("first");

  // The second host's call reads the mode data file that DOSBox's SVGA.EXE left: no
  // dialog, no session; the host is asked to choose among the same modes.
  const HostRun second = machine.Run("second", "choose 800x600x256\n", {"primary"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, SampleOutputAround("800x600 256 colours", "800x600x256")) << second.err;
  const std::string transcript = machine.Transcript("second");
  EXPECT_EQ(transcript.rfind("choose mode title=\"Display mode\" -> ", 0), 0u) << transcript;
  EXPECT_EQ(transcript.find("dialog"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("session"), std::string::npos) << transcript;
  EXPECT_NE(OfferedLine(second.err), "") << second.err;
  EXPECT_EQ(OfferedLine(second.err), OfferedLine(first->Err()));

  first->CloseStdin();
  EXPECT_EQ(first->Wait(), 0) << first->Err();
}

}  // namespace
}  // namespace sharedstate
