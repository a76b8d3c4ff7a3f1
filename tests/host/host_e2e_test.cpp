// kelmaris-host end to end: the real program on a fresh copy of the sample machine, with
// the script front end and the virtual clock.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace hosttest {
namespace {

using testsupport::ChildResult;
using testsupport::PipedChild;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

namespace fs = std::filesystem;

const fs::path kHost = KELMARIS_HOST_PATH;
const fs::path kSample = fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";

// The sample's lists as the package gives them.
std::string SamplePrimaryLines() {
  std::string lines = "SVGA\t\n";
  for (const char* size : {"640x480", "800x600", "1024x768", "1280x1024"}) {
    for (const char* colours : {"16", "256", "65536", "16777216"}) {
      lines += std::string(size) + " " + colours + " colours\t" + size + "x" + colours + "\n";
    }
  }
  return lines + "SVGA display fonts\t\nSVGA display utilities\t\n";
}

// A copy of the sample machine whose clock is virtual, with the answers the test gives.
class SampleCopy {
 public:
  explicit SampleCopy(const std::string& answers) {
    fs::copy(kSample, dir_.Path(), fs::copy_options::recursive);
    std::string toml = ReadFile(dir_.Path() / "machine.toml");
    const std::string real = "mode = \"real\"";
    toml.replace(toml.find(real), real.size(),
                 "mode = \"virtual\"\nstart = \"2026-03-07T14:05:09\"");
    dir_.Write("machine.toml", toml);
    dir_.Write("test-answers.txt", answers);
  }
  const fs::path& Dir() const { return dir_.Path(); }
  fs::path Package(const std::string& name) const { return dir_.Path() / "package" / name; }
  void Write(const fs::path& relative, const std::string& text) const {
    dir_.Write(relative, text);
  }
  std::string Read(const fs::path& relative) const { return ReadFile(dir_.Path() / relative); }

  ChildResult Run(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--machine", Dir().string(), "--answers",
                                    (Dir() / "test-answers.txt").string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(kHost, all);
  }

 private:
  TempDir dir_;
};

TEST(HostEndToEndTest, SelectedSecondaryRenamesEverySecondaryEntry) {
  SampleCopy machine("adapter 2\nmonitor 3\n");
  const ChildResult run = machine.Run({"secondary", "--selected"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "result 0\nprimary:\n" + SamplePrimaryLines() +
                         "secondary:\nTseng Labs ET4000/W32\t\nTseng Labs ET4000/W32\t\n");
  // The log exists; a secondary install that goes well logs nothing.
  EXPECT_TRUE(fs::exists(machine.Dir() / "install.log"));
  EXPECT_EQ(machine.Read("install.log"), "");
  const std::string transcript = machine.Read("transcript.txt");
  EXPECT_NE(transcript.find("choose adapter title=\"Display adapter\" -> 2 "
                            "\"Tseng Labs ET4000/W32\""),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("choose monitor"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
  // Progress on stderr: the module loaded, the call, the callbacks.
  for (const char* step :
       {"loading module", "calling SELECTED_SECONDARY", "adapter chosen: Tseng Labs ET4000/W32",
        "secondary entries renamed", "SELECTED_SECONDARY returned 0"}) {
    EXPECT_NE(run.err.find(step), std::string::npos) << step << "\n" << run.err;
  }
}

// The monitor reader's code is shown in the error box and logged, and the host prints it.
// No primary call loaded the module's resources in this process, so the box names the code.
TEST(HostEndToEndTest, BrokenMonitorFileShowsAndReturnsTheReadersCode) {
  SampleCopy machine("adapter 1\n");
  machine.Write("package/MONITOR.CFG", "monitor = VGA | 31.5\r\n");
  const ChildResult run = machine.Run({"--quiet", "secondary", "--selected"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "result 13");
  EXPECT_NE(run.out.find("secondary:\nS3 Trio64 (S3 86C764)\t\nS3 Trio64 (S3 86C764)\t\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("MONITOR.CFG:1: expected 'monitor = NAME | HORIZONTAL kHz | VERTICAL Hz'"),
            std::string::npos)
      << run.err;
  EXPECT_NE(machine.Read("transcript.txt")
                .find("alarm\nmsgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
                      "text=\"SVGA installation error 13\" -> 1"),
            std::string::npos)
      << machine.Read("transcript.txt");
  EXPECT_EQ(machine.Read("install.log"), " 03/07/2026  14:05:09 SVGA installation error 13\n");
}

TEST(HostEndToEndTest, MissingAdapterFileEndsWithTheReadersCode) {
  SampleCopy machine("");
  fs::remove(machine.Package("ADAPTER.CFG"));
  const ChildResult run = machine.Run({"secondary", "--selected"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "result 2");
  EXPECT_EQ(run.err.find("ReadMonitorConfig"), std::string::npos) << run.err;
  EXPECT_EQ(machine.Read("transcript.txt").find("msgbox"), std::string::npos);
}

TEST(HostEndToEndTest, DefaultSecondaryTurnsAReaderFailureInto65535) {
  SampleCopy machine("");
  fs::remove(machine.Package("MONITOR.CFG"));
  const ChildResult run = machine.Run({"--quiet", "secondary"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "result 65535\nprimary:\n" + SamplePrimaryLines() +
                         "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n");
  EXPECT_EQ(machine.Read("transcript.txt").find("msgbox"), std::string::npos);
}

TEST(HostEndToEndTest, CancelledChoiceReturnsTheHostsCode) {
  SampleCopy machine("");
  // An answers file without an adapter answer: the choice is cancelled.
  const ChildResult run = machine.Run({"--quiet", "secondary", "--selected"});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "result 1223") << run.err;
  EXPECT_EQ(run.exitStatus, 1);
}

// A primary install on the command session backend: a stand-in for the DOS session writes
// the mode data file as SVGA.EXE would; the answers go through dialog 317 and choose a mode.
TEST(HostEndToEndTest, PrimaryRewritesTheListAroundTheChosenMode) {
  // Help first: dialog 317's help comes from the sample's help library.
  SampleCopy machine("317 press 502\n317 check 529\n317 press 1\nchoose 800x600x256\n");
  machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
  machine.Write("session.sh",
                "#!/bin/sh\n"
                "printf 'Graphics Mode: 640x480x256.\\r\\nGraphics Mode: 800x600x256.\\r\\n"
                "Graphics Mode: 800x600x64K.\\r\\n' > \"$TALVEN_DRIVE_C/TALVEN/SVGADATA.PMI\"\n");
  fs::permissions(machine.Dir() / "session.sh", fs::perms::owner_all);
  std::string toml = machine.Read("machine.toml");
  const std::string dosbox = "backend = \"dosbox\"";
  toml.replace(toml.find(dosbox), dosbox.size(), "backend = \"command\"\ncommand = \"session.sh\"");
  machine.Write("machine.toml", toml);

  const ChildResult run = machine.Run({"primary"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "result 0\nprimary:\n"
            "CSVGA800x600 256 colours\t\n"
            "800x600 256 colours\t800x600x256\n"
            "SVGA display fonts\t\nSVGA display utilities\t\n"
            "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n");
  EXPECT_NE(run.err.find("ChooseMode: 3 modes offered: 640x480x256, 800x600x256, 800x600x65536"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("mode chosen: 800x600x256"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("primary list rewritten"), std::string::npos) << run.err;
  // The help instance was made from the sample's library (no "Help not available." box),
  // and the help request showed dialog 317's panel.
  const std::string transcript = machine.Read("transcript.txt");
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("help window=317 panel=1312"), std::string::npos) << transcript;
}

TEST(HostEndToEndTest, QuietWritesNoProgress) {
  SampleCopy machine("adapter 1\nmonitor 1\n");
  const ChildResult run = machine.Run({"--quiet", "secondary", "--selected"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
}

TEST(HostEndToEndTest, ProblemsBeforeTheCallExitWith2) {
  SampleCopy machine("");
  machine.Write("bad.toml", "[[primary]]\nmode = \"640x480x16\"\n");
  const std::string tooLong(260, 'U');
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {{"--machine", machine.Dir().string(), "install"}, ""},
      {{"--machine", machine.Dir().string(), "primary", "--utility", tooLong}, "259"},
      {{"--machine", machine.Dir().string(), "--package", (machine.Dir() / "bad.toml").string(),
        "primary"},
       "bad.toml:1: a [[primary]] entry without 'name'"},
      {{"--machine", machine.Dir().string(), "--package", "/nonexistent.toml", "primary"},
       "no such package file"},
      {{"primary"}, "no machine"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunChild(kHost, c.args, 60, {"TALVEN_MACHINE="});
    EXPECT_EQ(run.exitStatus, 2) << c.error << "\n" << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

// A misspelt DOSBox machine type in machine.toml: one error naming the file, the line and
// the key, and nothing starts (no module call, no DOSBox, no installation log).
TEST(HostEndToEndTest, MisspeltDosboxMachineTypeStopsBeforeAnythingStarts) {
  SampleCopy machine("317 check 529\n317 press 1\n");
  std::string toml = machine.Read("machine.toml");
  const std::string s3 = "dosbox_machine = \"svga_s3\"";
  const size_t at = toml.find(s3);
  ASSERT_NE(at, std::string::npos);
  const int line = static_cast<int>(std::count(toml.begin(), toml.begin() + at, '\n')) + 1;
  machine.Write("machine.toml", toml.replace(at, s3.size(), "dosbox_machine = \"svga_s4\""));
  const ChildResult run = machine.Run({"primary"});
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string message =
      (machine.Dir() / "machine.toml").string() + ":" + std::to_string(line) +
      ": key 'session.dosbox_machine': DOSBox has no machine type 'svga_s4'";
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
  EXPECT_FALSE(fs::exists(machine.Dir() / "install.log"));
}

TEST(HostEndToEndTest, StaysLoadedUntilStdinCloses) {
  SampleCopy machine("adapter 1\nmonitor 1\n");
  PipedChild host(
      kHost, {"--machine", machine.Dir().string(), "--answers",
              (machine.Dir() / "test-answers.txt").string(), "--stay", "secondary", "--selected"});
  ASSERT_TRUE(host.ReadUntil("secondary:\nS3 Trio64 (S3 86C764)\t\nS3 Trio64 (S3 86C764)\t\n"));
  EXPECT_EQ(host.Out().substr(0, 9), "result 0\n");
  // Still there: it reads (and drops) its input.
  EXPECT_TRUE(host.Write("anything\n"));
  host.CloseStdin();
  EXPECT_EQ(host.Wait(), 0);
  EXPECT_NE(host.Err().find("released: stdin closed"), std::string::npos) << host.Err();
}

TEST(HostEndToEndTest, StaysLoadedUntilASignal) {
  SampleCopy machine("adapter 1\nmonitor 1\n");
  PipedChild host(
      kHost, {"--machine", machine.Dir().string(), "--answers",
              (machine.Dir() / "test-answers.txt").string(), "--stay", "secondary", "--selected"});
  ASSERT_TRUE(host.ReadUntil("secondary:\nS3 Trio64 (S3 86C764)\t\nS3 Trio64 (S3 86C764)\t\n"));
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 0);
  EXPECT_NE(host.Err().find("released by signal 15"), std::string::npos) << host.Err();
}

// The demo as the README runs it without a terminal: DOSBox runs the real SVGA.EXE on the
// emulated S3 adapter, and the sample's answers choose 1024x768x256.
TEST(HostEndToEndTest, DemoRunsUnattended) {
  if (RunChild("dosbox", {"--version"}, 30).exitStatus != 0) {
    GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  }
  const ChildResult run = RunChild(kHost, {"demo"}, 240);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "result 0\nprimary:\n"
            "CSVGA1024x768 256 colours\t\n"
            "1024x768 256 colours\t1024x768x256\n"
            "SVGA display fonts\t\nSVGA display utilities\t\n"
            "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n")
      << run.err;
}

}  // namespace
}  // namespace hosttest
