// The primary install with the real detection: kelmaris-host on a copy of the sample
// machine whose DOS session runs in a headless DOSBox (DOSBox's S3 adapter), with this
// build's SVGA.EXE and MONSEL.EXE on C:.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/primary/primary_machine.h"
#include "tests/support/dos_clock.h"

namespace primary_test {
namespace {

const std::string kOutputTail =
    "SVGA display fonts\t\nSVGA display utilities\t\n"
    "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";

// kelmaris-host's output for an install of the entry NAME (of mode MODE): result 0, the head
// renamed "C" + its old name + NAME, then the entry and the plain and secondary entries.
std::string Installed(const std::string& name, const std::string& mode) {
  return "result 0\nprimary:\nCSVGA" + name + "\t\n" + name + "\t" + mode + "\n" + kOutputTail;
}

// The sample's entries that DOSBox's S3 adapter drives with its 2 MiB, in list order: not
// 1024x768x16777216 (2.25 MiB at 24 bits) nor 1280x1024 in 65536 or 16777216 colours.
const std::string kS3Offered =
    "ChooseMode: 13 modes offered: 640x480x16, 640x480x256, 640x480x65536, 640x480x16777216, "
    "800x600x16, 800x600x256, 800x600x65536, 800x600x16777216, 1024x768x16, 1024x768x256, "
    "1024x768x65536, 1280x1024x16, 1280x1024x256\n";

class PrimaryDosboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::RunChild("dosbox", {"--version"}, 30).exitStatus != 0) {
      GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
    }
  }
  PrimaryMachine machine_{{Backend::Dosbox, {}}};
};

// The unattended install of the requested mode: no dialog 317, no question to the host,
// and the head is renamed "C" + its old name + the chosen entry's name.
TEST_F(PrimaryDosboxTest, RequestedModeIsInstalledWithoutAsking) {
  const testsupport::ChildResult run = machine_.Host("", {"primary", "--mode", "1024x768x256"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, Installed("1024x768 256 colours", "1024x768x256")) << run.err;
  EXPECT_EQ(run.err.find("ChooseMode"), std::string::npos) << run.err;
  const std::string transcript = machine_.Transcript();
  EXPECT_EQ(transcript,
            "dialog 315 open x=272 y=324 title=\"Hardware Determination\"\n"
            "session program=\"C:\\\\TALVEN\\\\MDOS\\\\COMMAND.COM\" "
            "inputs=\"/C C:\\\\TALVEN\\\\SVGATMP.BAT\" type=4 -> 0\n"
            "dialog 315 end code=0\n");
  // SVGA.EXE wrote the mode data file the module read.
  EXPECT_NE(machine_.Read("drives/C/TALVEN/SVGADATA.PMI").find("Graphics Mode: 1024x768x256.\r\n"),
            std::string::npos);
  EXPECT_EQ(machine_.Read("drives/C/TALVEN/SVGATMP.BAT"), "C:\\TALVEN\\SVGA.EXE ON INIT");
  EXPECT_EQ(machine_.Log(), "");
}

// The host's utility command: MONSEL.EXE runs before SVGA.EXE in the two-line script and
// changes the start-up files, which the detection puts back as they were.
TEST_F(PrimaryDosboxTest, UtilityCommandRunsBeforeTheToolAndTheStartupFilesComeBack) {
  const std::string configSys = machine_.Read("drives/C/CONFIG.SYS");
  const std::string autoexec = machine_.Read("drives/C/AUTOEXEC.BAT");
  const testsupport::ChildResult run = machine_.Host(
      "choose 800x600x65536\n", {"primary", "--utility", "c:\\util\\monsel.exe /t:3"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, Installed("800x600 65536 colours", "800x600x65536")) << run.err;
  EXPECT_NE(run.err.find(kS3Offered), std::string::npos) << run.err;
  EXPECT_EQ(machine_.Read("drives/C/TALVEN/SVGATMP.BAT"),
            "C:\\UTIL\\MONSEL.EXE /T:3\r\nC:\\TALVEN\\SVGA.EXE ON");
  const std::string transcript = machine_.Transcript();
  EXPECT_EQ(transcript.find("dialog 317"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("dialog 315 end code=0"), std::string::npos) << transcript;
  EXPECT_EQ(machine_.Read("drives/C/CONFIG.SYS"), configSys);
  EXPECT_EQ(machine_.Read("drives/C/AUTOEXEC.BAT"), autoexec);
  EXPECT_FALSE(fs::exists(machine_.OnC("TALVEN/CONFIG.DSP")));
  EXPECT_FALSE(fs::exists(machine_.OnC("TALVEN/AUTOEXEC.DSP")));
}

// The DOS program starts after dialog 315's wait, also in the DOSBox that the host starts
// ahead of the detection: the utility, the session's first program, reads on the session's
// own clock a time after the wait (the machine's virtual clock, which only the wait moves:
// five seconds after its start), and lists C:\TALVEN as the detection left it just before:
// the script written, the start-up files saved, the earlier mode data file moved aside. The
// transcript has the session between dialog 315's opening and its end.
TEST_F(PrimaryDosboxTest, DosProgramStartsAfterTheWaitInTheDosboxStartedAhead) {
  machine_.UseVirtualClock("2031-05-06T07:08:09");
  machine_.PutModeData("Graphics Mode: 640x480x16.\r\n");
  machine_.Write("drives/C/UTIL/NOW.COM", testsupport::DosClockProgram());
  machine_.Write("drives/C/UTIL/ORDER.BAT",
                 "@ECHO OFF\r\nC:\\UTIL\\NOW.COM >C:\\UTIL\\NOW.DAT\r\n"
                 "DIR C:\\TALVEN >C:\\UTIL\\TALVEN.DIR\r\n");
  const testsupport::ChildResult run =
      machine_.Host("choose 800x600x256\n", {"primary", "--utility", "C:\\UTIL\\ORDER.BAT"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("DOSBox started ahead for a detection"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the detection ran in the DOSBox started ahead"), std::string::npos)
      << run.err;
  const std::string transcript = machine_.Transcript();
  EXPECT_TRUE(InOrder(
      transcript, {"dialog 315 open", "session program=\"C:\\\\TALVEN", "dialog 315 end code=0"}))
      << transcript;

  const std::optional<testsupport::DosClock> clock =
      testsupport::ReadDosClock(machine_.Read("drives/C/UTIL/NOW.DAT"));
  ASSERT_TRUE(clock) << machine_.Read("drives/C/UTIL/NOW.DAT");
  EXPECT_EQ(clock->Text().substr(0, 10), "2031-05-06");
  const int64_t afterTheWait = ((7 * 60 + 8) * 60 + 14) * 100;
  EXPECT_GE(clock->TimeOfDay(), afterTheWait) << clock->Text();
  EXPECT_LT(clock->TimeOfDay(), afterTheWait + 6000) << clock->Text();

  const std::string listing = machine_.Read("drives/C/UTIL/TALVEN.DIR");
  EXPECT_NE(listing.find("SVGATMP  BAT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("CONFIG   DSP"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("SVGADATA PMI"), std::string::npos) << listing;
  // What the utility saw was put back; SVGA.EXE's new file is there.
  EXPECT_FALSE(fs::exists(machine_.OnC("TALVEN/CONFIG.DSP")));
  EXPECT_NE(machine_.Read("drives/C/TALVEN/SVGADATA.PMI").find("Graphics Mode: 800x600x256."),
            std::string::npos);
}

// A mode data file from an earlier adapter does not spare the first call its detection:
// dialog 317 comes up, SVGA.EXE runs, and the host is offered what the S3 adapter drives.
TEST_F(PrimaryDosboxTest, FirstCallDetectsOverAnEarlierModeDataFile) {
  machine_.PutModeData("Graphics Mode: 640x480x16.\r\n");
  const testsupport::ChildResult run =
      machine_.Host("317 check 529\n317 press 1\nchoose 1280x1024x256\n", {"primary"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, Installed("1280x1024 256 colours", "1280x1024x256")) << run.err;
  EXPECT_NE(run.err.find(kS3Offered), std::string::npos) << run.err;
  EXPECT_TRUE(InOrder(machine_.Transcript(),
                      {"dialog 317 end code=0", "dialog 315 end code=0", "choose mode"}))
      << machine_.Transcript();
}

// On DOSBox's Tseng ET4000 (1 MiB, no VESA BIOS) SVGA.EXE finds the chipset by its
// registers: the sample's entries that its BIOS sets are offered, and the install goes on.
TEST_F(PrimaryDosboxTest, Et4000OffersTheChipsetsExtendedModes) {
  machine_.ReplaceInToml("dosbox_machine = \"svga_s3\"", "dosbox_machine = \"svga_et4000\"");
  const testsupport::ChildResult run =
      machine_.Host("317 check 529\n317 press 1\nchoose 1024x768x256\n", {"primary"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, Installed("1024x768 256 colours", "1024x768x256")) << run.err;
  EXPECT_NE(run.err.find("ChooseMode: 7 modes offered: 640x480x16, 640x480x256, 800x600x16, "
                         "800x600x256, 1024x768x16, 1024x768x256, 1280x1024x16\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace primary_test
