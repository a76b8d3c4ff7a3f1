// kelmaris-host end to end: the real program on a fresh copy of the sample machine, with
// the script front end and the virtual clock.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/apps/sample_copy.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace hosttest {
namespace {

using testsupport::ChildResult;
using testsupport::PipedChild;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

namespace fs = std::filesystem;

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
// No primary call loaded the module's resources in this process, so the string comes from
// the module's own table: string 13 is empty, so the box and the log line are too.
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
                      "text=\"\" -> 1"),
            std::string::npos)
      << machine.Read("transcript.txt");
  EXPECT_EQ(machine.Read("install.log"), " 03/07/2026  14:05:09 \n");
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
  UseCommandSession(machine,
                    "Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x256.\r\n"
                    "Graphics Mode: 800x600x64K.\r\n");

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
  machine.ReplaceInToml(s3, "dosbox_machine = \"svga_s4\"");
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
  EXPECT_EQ(run.out, kInstalled1024x768x256) << run.err;
}

// ---- What a newcomer meets: machine checks, plain words, command-line mistakes ----------

const std::string kTwoModes = "Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x256.\r\n";

// The lines of text that contain what.
size_t CountLines(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// `check` on copies of the sample, each with one thing wrong (or none): one line per
// check, the failing ones with what to do, and exit 0 only when an install can run.
TEST(HostEndToEndTest, CheckSaysWhatAMachineLacks) {
  struct Case {
    const char* name;
    std::function<void(SampleCopy&)> spoil;
    int exitStatus;
    const char* line;  // expected among the lines
  };
  auto setToml = [](SampleCopy& m, const std::string& from, const std::string& to) {
    m.ReplaceInToml(from, to);
  };
  const std::vector<Case> cases = {
      {"nothing wrong", [](SampleCopy&) {}, 0, "ok    SVGA.EXE: C:\\TALVEN\\SVGA.EXE (along PATH)"},
      {"no SVGA.EXE", [](SampleCopy& m) { fs::remove(m.Dir() / "drives/C/TALVEN/SVGA.EXE"); }, 1,
       "FAIL  SVGA.EXE: not found along PATH 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL': copy "},
      {"no COMMAND.COM",
       [](SampleCopy& m) { fs::remove(m.Dir() / "drives/C/TALVEN/MDOS/COMMAND.COM"); }, 1,
       "FAIL  command interpreter: no COMMAND.COM at C:\\TALVEN\\MDOS\\COMMAND.COM nor along PATH"},
      {"a long folder name",
       [&](SampleCopy& m) {
         fs::create_directories(m.Dir() / "drives/C/TALVEN TOOLS");
         fs::rename(m.Dir() / "drives/C/TALVEN/SVGA.EXE",
                    m.Dir() / "drives/C/TALVEN TOOLS/SVGA.EXE");
         setToml(m, "path = 'C:\\TALVEN;", "path = 'C:\\TALVEN TOOLS;");
       },
       1, "FAIL  SVGA.EXE: C:\\TALVEN TOOLS\\SVGA.EXE: DOS does not see 'TALVEN TOOLS'"},
      {"no help library",
       [](SampleCopy& m) { fs::remove(m.Dir() / "drives/C/TALVEN/HELP/BRENTHOL.HLP"); }, 0,
       "warn  help library: C:\\TALVEN\\HELP\\BRENTHOL.HLP is missing: the install runs, but "
       "every run shows \"Help not available.\""},
      {"no DOSBox",
       [&](SampleCopy& m) { setToml(m, "dosbox = '/bin/true'", "dosbox = 'no-such-dosbox'"); }, 1,
       "FAIL  DOSBox: 'no-such-dosbox' is not installed"},
      {"an adapter without SVGA",
       [&](SampleCopy& m) {
         setToml(m, "dosbox_machine = \"svga_s3\"", "dosbox_machine = \"ega\"");
       },
       1, "FAIL  DOSBox: [session] dosbox_machine 'ega' has no SVGA adapter"},
      {"a record of an interrupted run",
       [](SampleCopy& m) {
         m.Write("drives/C/TALVEN/STARTUP.DSP", "CONFIG.SYS\r\n");
         m.Write("drives/C/TALVEN/CONFIG.DSP", "REM before\r\n");
       },
       0,
       "warn  interrupted run: C:\\TALVEN\\STARTUP.DSP: a run that did not end left the "
       "originals of the start-up files in their copies (C:\\TALVEN\\CONFIG.DSP)"},
      {"a copy already put back",
       [](SampleCopy& m) { m.Write("drives/C/TALVEN/AUTOEXEC.DSP", "REM before\r\n"); }, 0,
       "ok    interrupted run: C:\\TALVEN\\AUTOEXEC.DSP left over, already put back"},
      {"a bad machine.toml", [&](SampleCopy& m) { setToml(m, "[drives]", "[drivs]"); }, 1,
       "unknown key 'drivs'; mend it (docs/machine.md lists its keys and gives a minimal "
       "machine)"},
      {"a DOS path in double quotes",
       [&](SampleCopy& m) {
         setToml(m, "path = 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL'",
                 "path = \"C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL\"");
       },
       1,
       "unknown escape sequence '\\T' (in double quotes a backslash starts an escape: write DOS "
       "paths in single quotes, as in path = 'C:\\TALVEN')"},
      {"a session command that cannot run",
       [](SampleCopy& m) {
         m.SetToml("session", "backend", "\"command\"");
         m.SetToml("session", "command", "'/no/such/program'");
       },
       1,
       "FAIL  DOS session: [session] command /no/such/program is not a program that can run: "
       "name an executable file there"},
      {"no package", [](SampleCopy& m) { fs::remove(m.Dir() / "package/package.toml"); }, 1,
       "package.toml: no such package file; name the package with --package FILE, or put one "
       "there"},
      {"a package in error",
       [](SampleCopy& m) { m.Write("package/package.toml", "[[primary]]\nnme = \"SVGA\"\n"); }, 1,
       "unknown key 'primary.nme' (an entry has 'name' and 'mode'); mend it (docs/host.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCopy machine("");
    machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    // Any runnable program passes for DOSBox: the check looks, it does not run it.
    machine.SetToml("session", "dosbox", "'/bin/true'");
    c.spoil(machine);
    const ChildResult run = RunChild(kHost, {"check", "--machine", machine.Dir().string()});
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(CountLines(run.out, "FAIL  "), c.exitStatus == 0 ? 0u : 1u) << run.out;
    EXPECT_NE(run.out.find(c.exitStatus == 0 ? "check: an install can run on this machine\n"
                                             : "check: an install cannot run on this machine: "
                                               "1 problem\n"),
              std::string::npos)
        << run.out;
  }
}

// Without a machine named, `check` looks at the demo's: the sample with this build's DOS
// programs on it. The sample itself lacks SVGA.EXE, which the demo brings.
TEST(HostEndToEndTest, CheckWithoutAMachineLooksAtTheDemos) {
  if (RunChild("dosbox", {"--version"}, 30).exitStatus != 0) {
    GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  }
  const ChildResult demo = RunChild(kHost, {"check"}, 60, {"TALVEN_MACHINE="});
  EXPECT_EQ(demo.exitStatus, 0) << demo.out << demo.err;
  EXPECT_EQ(CountLines(demo.out, "FAIL"), 0u) << demo.out;
  const ChildResult sample = RunChild(kHost, {"check", "--machine", kSample.string()});
  EXPECT_EQ(sample.exitStatus, 1) << sample.out;
  EXPECT_NE(sample.out.find("FAIL  SVGA.EXE: not found along PATH"), std::string::npos)
      << sample.out;
}

// A machine that boots E: from a folder of its own: the demo puts SVGA.EXE into the first
// folder along its PATH and MONSEL.EXE into E:\UTIL, through its own drives, and `check`
// passes it. The DOS session is the stand-in.
TEST(HostEndToEndTest, DemoPlacesTheProgramsThroughTheMachinesOwnDrives) {
  SampleCopy machine("");
  fs::rename(machine.Dir() / "drives" / "C", machine.Dir() / "boot");
  fs::remove_all(machine.Dir() / "boot" / "UTIL");
  UseCommandSession(machine, "Graphics Mode: 1024x768x256.\r\n", 0, 'E');
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"boot_drive = \"C\"", "boot_drive = \"E\""},
           {"path = 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL'", "path = 'E:\\TALVEN;E:\\UTIL'"},
           {"libpath = 'C:\\TALVEN'", "libpath = 'E:\\TALVEN'"},
           {"C = \"drives/C\"", "E = \"boot\""}})
    machine.ReplaceInToml(from, to);
  TempDir temp;
  const ChildResult run = RunChild(kHost, {"demo", "--keep", "--machine", machine.Dir().string()},
                                   120, {"TMPDIR=" + temp.Path().string()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 9), "result 0\n") << run.out;
  EXPECT_NE(run.err.find("kelmaris-host: installed: 1024x768, 256 colours\n"), std::string::npos)
      << run.err;
  // The demo's copy of the machine; beside it there may still be the session's own
  // temporary folder, which the janitor removes only once the host has ended.
  fs::path copy;
  for (const fs::directory_entry& e : fs::directory_iterator(temp.Path())) {
    if (e.path().filename().string().starts_with("kelmaris-demo-"))
      copy = e.path();
  }
  ASSERT_FALSE(copy.empty()) << "no demo machine in " << temp.Path();
  EXPECT_TRUE(fs::is_regular_file(copy / "boot" / "TALVEN" / "SVGA.EXE"));
  EXPECT_TRUE(fs::is_regular_file(copy / "boot" / "UTIL" / "MONSEL.EXE"));
  EXPECT_FALSE(fs::exists(copy / "drives" / "C")) << "a C: folder the machine does not have";
  const ChildResult check = RunChild(kHost, {"check", "--machine", copy.string()});
  EXPECT_EQ(check.exitStatus, 0) << check.out;
}

// The minimal machine of docs/machine.md (boot drive E: from a folder of its own) passes
// `check`, and the demo on it, with the real DOSBox and SVGA.EXE, ends with result 0.
TEST(HostEndToEndTest, TheMinimalMachinePassesTheCheckAndInstalls) {
  if (RunChild("dosbox", {"--version"}, 30).exitStatus != 0) {
    GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  }
  testsupport::TestMachine machine("kelmaris-host");
  // The text as docs/machine.md gives it; the drive's line is the one AddDrive writes.
  machine.WriteToml("boot_drive = \"E\"\npath = 'E:\\TALVEN'\n\n[drives]\nE = \"disks/boot\"\n");
  machine.AddDrive('E', "disks/boot");
  machine.InstallDosProgram("SVGA.EXE", "E:\\TALVEN\\SVGA.EXE");
  machine.WriteOnDrive("E:\\TALVEN\\MDOS\\COMMAND.COM", "");
  machine.WriteOnDrive("E:\\TALVEN\\HELP\\BRENTHOL.HLP",
                       ReadFile(kSample / "drives/C/TALVEN/HELP/BRENTHOL.HLP"));
  machine.CopySamplePackage();
  const ChildResult check = RunChild(kHost, {"check", "--machine", machine.Dir().string()});
  EXPECT_EQ(check.exitStatus, 0) << check.out;
  const fs::path answers =
      machine.WriteAnswers("317 check 529\n317 press 1\nchoose 1024x768x256\n");
  const ChildResult run = RunChild(
      kHost, {"demo", "--machine", machine.Dir().string(), "--answers", answers.string()}, 240);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 9), "result 0\n") << run.out << run.err;
}

// The closing line, in plain words, for each way a call can end.
TEST(HostEndToEndTest, TheClosingLineSaysHowTheCallEnded) {
  struct Case {
    const char* name;
    std::string answers;
    std::vector<std::string> args;
    int sessionResult;
    int exitStatus;
    std::string closing;  // the last line of stderr, without "kelmaris-host: "
  };
  const std::vector<Case> cases = {
      {"a mode installed",
       "317 check 529\n317 press 1\nchoose 800x600x256\n",
       {"primary"},
       0,
       0,
       "installed: 800x600, 256 colours"},
      {"adapters renamed",
       "adapter 2\nmonitor 3\n",
       {"secondary", "--selected"},
       0,
       0,
       "installed: the secondary entries now name Tseng Labs ET4000/W32"},
      {"dialog 317 cancelled", "317 close\n", {"primary"}, 0, 1, "cancelled: nothing was changed"},
      {"a choice cancelled",
       "",
       {"secondary", "--selected"},
       0,
       1,
       "cancelled: nothing was changed"},
      {"the detection failed",
       "317 check 529\n317 press 1\n",
       {"primary"},
       2,
       1,
       "failed: Unable to determine hardware configuration; nothing was changed; see the "
       "installation log at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCopy machine(c.answers);
    machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    UseCommandSession(machine, kTwoModes, c.sessionResult);
    const ChildResult run = machine.Run(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    std::string err = run.err;
    ASSERT_FALSE(err.empty());
    err.pop_back();
    const std::string last = err.substr(err.rfind('\n') + 1);
    EXPECT_EQ(last.substr(0, 15 + c.closing.size()), "kelmaris-host: " + c.closing) << run.err;
    if (c.closing.starts_with("failed")) {
      EXPECT_EQ(last.substr(last.rfind(' ') + 1), (machine.Dir() / "install.log").string());
    }
  }
}

// A detection that failed for a cause the host knows: the hint for the log's code, and a
// machine that lacks what an install needs: its first failing check.
TEST(HostEndToEndTest, AFailedInstallExplainsItself) {
  {
    SampleCopy machine("317 check 529\n317 press 1\n");
    machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    UseCommandSession(machine, "", 2);
    const ChildResult run = machine.Run({"primary"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("log (detection thread): SVGA.EXE error:rc=2"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("kelmaris-host: hint: SVGA.EXE found no display adapter it knows"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("check: FAIL"), std::string::npos) << run.err;
  }
  {
    SampleCopy machine("317 check 529\n317 press 1\n");
    UseCommandSession(machine, kTwoModes);  // and no SVGA.EXE on the machine
    const ChildResult run = machine.Run({"primary"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("kelmaris-host: check: FAIL  SVGA.EXE: not found along PATH"),
              std::string::npos)
        << run.err;
  }
}

// What the module drops without a word, the host names: a requested mode that is not
// offered, a utility program that does not exist.
TEST(HostEndToEndTest, TheHostNotesWhatTheModuleDrops) {
  // A requested mode makes the install unattended: no dialog 317.
  SampleCopy machine("choose 800x600x256\n");
  machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
  UseCommandSession(machine, kTwoModes);
  const ChildResult requested = machine.Run({"primary", "--mode", "1600x1200x256"});
  EXPECT_EQ(requested.exitStatus, 0) << requested.err;
  EXPECT_NE(requested.err.find("note: the requested mode 1600x1200x256 is not among the modes "
                               "offered"),
            std::string::npos)
      << requested.err;
  machine.Write("test-answers.txt", "choose 800x600x256\n");
  const ChildResult utility = machine.Run({"primary", "--utility", "C:\\UTIL\\NOPE.EXE /T:3"});
  EXPECT_NE(utility.err.find("note: the utility program C:\\UTIL\\NOPE.EXE was not found"),
            std::string::npos)
      << utility.err;
  // One that exists gets no note.
  machine.Write("drives/C/UTIL/MONSEL.EXE", "stand-in\r\n");
  const ChildResult found = machine.Run({"primary", "--utility", "C:\\UTIL\\MONSEL.EXE /T:3"});
  EXPECT_EQ(found.err.find("note: the utility program"), std::string::npos) << found.err;
}

// A monitor utility that writes neither start-up file chose nothing (MONSEL.EXE gives up
// so without a key): the host's closing lines say so, and the install goes on. One that
// writes its choice into them gets no such note; nor does a detection without a utility.
TEST(HostEndToEndTest, AUtilityThatChoseNothingIsNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool writesStartupFile;
    bool note;
  };
  const Case cases[] = {
      {"a utility that chose nothing",
       {"primary", "--utility", "C:\\UTIL\\MONSEL.EXE"},
       false,
       true},
      {"a utility that chose", {"primary", "--utility", "C:\\UTIL\\MONSEL.EXE /T:3"}, true, false},
      {"no utility", {"primary", "--mode", "800x600x256"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCopy machine("choose 800x600x256\n");
    machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    machine.Write("drives/C/UTIL/MONSEL.EXE", "stand-in\r\n");
    testsupport::SessionScript session;
    session.WriteModeData(kTwoModes);
    if (c.writesStartupFile)
      session.Append("\"$TALVEN_DRIVE_C/CONFIG.SYS\"", "REM MONITOR=SVGA1024\r\n");
    machine.UseSession(session.EndWith(0));
    const ChildResult run = machine.Run(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string note =
        "kelmaris-host: note: the monitor utility C:\\UTIL\\MONSEL.EXE wrote neither start-up "
        "file: it ended without a choice, and the detection went on with the monitor setting "
        "as it was (MONSEL.EXE gives up after 60 seconds without a key; give it /T:n to "
        "choose monitor type n without one)\n";
    EXPECT_EQ(run.err.find(note) != std::string::npos, c.note) << run.err;
    if (c.note) {
      EXPECT_LT(run.err.find(note), run.err.find("kelmaris-host: installed: 800x600, 256 colours"))
          << run.err;
    }
  }
}

// Mistakes on the command line are named, with what to do, before the module is called.
TEST(HostEndToEndTest, CommandLineMistakesAreNamed) {
  SampleCopy machine("");
  const std::string dir = machine.Dir().string();
  const std::string answers = (machine.Dir() / "test-answers.txt").string();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"frobnicate"},
       "kelmaris-host: error: unknown command 'frobnicate'; the commands are primary, "
       "secondary, demo, check"},
      {{"--machine", dir}, "kelmaris-host: error: a command is needed: primary, secondary"},
      {{"--machine", dir, "--answers", answers, "--package", dir, "primary"},
       ": is a folder: name its package file"},
      {{"--machine", dir, "--answers", answers, "--log", dir + "/no/such/x.log", "primary"},
       "cannot write the installation log: no such folder " + dir + "/no/such"},
      {{"--machine", dir, "--answers", answers, "--log", dir, "primary"},
       "cannot write the installation log: it is a directory"},
      {{"--machine", dir, "--answers", answers, "--log", "/dev/full", "primary"},
       "/dev/full: cannot write the installation log: is a device, not a regular file"},
      {{"--machine", dir, "--answers", answers, "--frontend", "none", "primary"},
       "--frontend none asks nothing and takes no --answers"},
      {{"--machine", dir, "--json", "check"}, "--json is for primary, secondary and demo"},
      // A misspelt option: the program's name and the option meant, global or a command's.
      {{"--machnie", dir, "primary"},
       "kelmaris-host: error: unknown option '--machnie'; did you mean '--machine'? "
       "(kelmaris-host --help)"},
      {{"--machine", dir, "primary", "--mdoe=1024x768x256"},
       "kelmaris-host: error: unknown option '--mdoe'; did you mean '--mode'?"},
      {{"--machine", dir, "--frobnicate", "primary"},
       "kelmaris-host: error: unknown option '--frobnicate' (kelmaris-host --help)"},
      {{"--machine", dir, "--frontend", "tv", "primary"},
       "kelmaris-host: error: --frontend: tv not in {"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunChild(kHost, c.args, 60);
    EXPECT_EQ(run.exitStatus, 2) << c.error << "\n" << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("calling"), std::string::npos) << run.err;
  }
  // Nothing was begun: not even the installation log.
  EXPECT_FALSE(fs::exists(machine.Dir() / "install.log"));
}

// Each command's help shows the global options that it takes, and only those: check runs no
// call, so it takes no log, answers, front end, JSON or stay.
TEST(HostEndToEndTest, EveryCommandsHelpShowsTheGlobalOptionsItTakes) {
  const std::vector<std::string> install = {"--machine DIR",  "--package FILE",  "--log FILE",
                                            "--answers FILE", "--frontend KIND", "--quiet",
                                            "--json",         "--stay"};
  for (const char* command : {"primary", "secondary", "demo", "check"}) {
    SCOPED_TRACE(command);
    const ChildResult run = RunChild(kHost, {command, "--help"});
    EXPECT_EQ(run.exitStatus, 0);
    const bool isCheck = std::string(command) == "check";
    for (const std::string& option : install) {
      const bool taken = !isCheck || option == "--machine DIR" || option == "--package FILE";
      EXPECT_EQ(run.out.find(option) != std::string::npos, taken) << option << "\n" << run.out;
    }
  }
}

// An answers file that does not fit the windows is named, with the line of the action.
TEST(HostEndToEndTest, AStuckAnswersFileIsNamedWithItsLine) {
  SampleCopy machine(
      "# an action for a dialog that a secondary install never shows\n317 press 1\n");
  const ChildResult run = machine.Run({"secondary", "--selected"});
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_NE(run.err.find("talven: (answers file " + (machine.Dir() / "test-answers.txt").string() +
                         ", line 2)"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace hosttest
