// A host in plain C (independent_host.c) that loads KELMARIS.DLL with dlopen and dlsym and
// builds HostParams from the public header alone, run on a machine of the primary tests
// (command session backend, script front end, virtual clock). A copy of the module lies
// along the machine's libpath: the module must find itself as the host mapped it, not map
// that copy too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelmaris/kelmaris.h"
#include "tests/primary/primary_machine.h"

namespace sdk_test {
namespace {

namespace fs = std::filesystem;
using primary_test::Backend;
using primary_test::Count;
using primary_test::InOrder;
using primary_test::PrimaryMachine;

const std::string kDetected =
    "Graphics Mode: 640x480x256.\r\n"
    "Graphics Mode: 800x600x256.\r\n"
    "Graphics Mode: 1024x768x256.\r\n";

std::string ListAround(const std::string& name, const std::string& mode) {
  return "primary: [CSVGA" + name + "|] [" + name + "|" + mode +
         "] [SVGA fonts|] [SVGA utilities|]";
}

// The machine of the primary tests, with the answers file named in machine.toml (the C
// host has no --answers of its own) and the module's copy on C:\TALVEN, the libpath.
class IndependentHost : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.SetToml("ui", "answers", "\"answers.txt\"");
    fs::copy_file(KELMARIS_DLL_PATH, machine_.OnC("TALVEN/KELMARIS.DLL"));
    machine_.SessionWrites(kDetected);
  }

  testsupport::ChildResult Run(const std::string& answers, std::vector<std::string> steps) {
    machine_.WriteAnswers(answers);
    steps.insert(steps.begin(), KELMARIS_DLL_PATH);
    return testsupport::RunChild(INDEPENDENT_HOST, steps, 120, Environment());
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"TALVEN_MACHINE=" + machine_.Dir().string(), "DISPLAY="};
#ifdef TALVEN_SANITIZED
    // The host dlopens the module, so libtalven.so comes in with it and its thread_local
    // objects live in dynamic TLS. LeakSanitizer's exit-time scan of that TLS reads a
    // block record that is no longer valid and faults ("Tracer caught signal 11", a DTLS
    // range like 0x160-0x2800001262 with LSAN_OPTIONS=verbosity=1) after every step has
    // passed. The leak check of the module's code is done by the sanitized kelmaris-host
    // tests, which link libtalven.so (static TLS); here only address and undefined-
    // behaviour errors are looked for.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    return env;
  }

  PrimaryMachine machine_{{Backend::Command, {}}};
};

TEST_F(IndependentHost, SecondaryPrimaryWithDetectionAgainAndARequestedMode) {
  const testsupport::ChildResult run =
      Run("317 check 529\n317 press 1\n",
          {"secondary", "maps", "primary", "maps", "primary", "mode=800x600x256", "maps"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::vector<std::string> expected = {
      // The selected secondary install: the reader's second text names every entry.
      "read ADAPTER.CFG",
      "read MONITOR.CFG",
      "SELECTED_SECONDARY result 0",
      "secondary: [Generic VESA|] [Generic VESA|]",
      "maps 1",
      // The first primary call detects: dialog 317 answered, one session, ChooseMode.
      "offered 640x480x256 800x600x256 1024x768x256",
      "DEFAULT_PRIMARY result 0",
      ListAround("1024x768 256 colours", "1024x768x256"),
      "maps 1",
      // The second reads the mode data the first left: no detection.
      "offered 640x480x256 800x600x256 1024x768x256",
      "DEFAULT_PRIMARY result 0",
      ListAround("1024x768 256 colours", "1024x768x256"),
      // A requested mode is chosen without ChooseMode.
      "DEFAULT_PRIMARY result 0",
      ListAround("800x600 256 colours", "800x600x256"),
      "maps 1",
  };
  EXPECT_EQ(primary_test::Lines(run.out), expected) << run.err;

  const std::string transcript = machine_.Transcript();
  EXPECT_EQ(Count(transcript, "dialog 317 open"), 1u) << transcript;
  EXPECT_EQ(Count(transcript, "dialog 315 open"), 1u) << transcript;
  EXPECT_TRUE(InOrder(transcript, {"dialog 317 open", "dialog 317 end code=0", "dialog 315 open",
                                   "session program=", "dialog 315 end code=0"}))
      << transcript;
  // The host holds help table 900 (the kit's libkelmaris-help.a): dialog 317's help
  // instance is made, and no box shows, neither "Help not available." nor an error.
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
  EXPECT_EQ(machine_.Sessions().size(), 1u);
}

TEST_F(IndependentHost, WithoutHelpTable900EveryDialog317ShowsHelpNotAvailableAndGoesOn) {
  machine_.WriteAnswers("317 check 529\n317 press 1\n");
  const testsupport::ChildResult run = testsupport::RunChild(
      INDEPENDENT_HOST_WITHOUT_HELP, {KELMARIS_DLL_PATH, "primary"}, 120, Environment());
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("DEFAULT_PRIMARY result 0"), std::string::npos) << run.out;
  const std::string transcript = machine_.Transcript();
  // The box comes while the dialog is made, before it shows; the dialog then works as ever.
  EXPECT_TRUE(
      InOrder(transcript, {"msgbox id=0 style=0x4030 title=\"Display Driver Install\" "
                           "text=\"Help not available.\"",
                           "dialog 317 open", "dialog 317 end code=0", "dialog 315 end code=0"}))
      << transcript;
  EXPECT_EQ(Count(transcript, "msgbox"), 1u) << transcript;
}

TEST_F(IndependentHost, TheOrdinalTableNamesTheFourEntryPoints) {
  const testsupport::ChildResult run = Run("", {"ordinals"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::vector<std::string> expected = {
      "ordinal 0 none",
      "ordinal 1 DEFAULT_PRIMARY",
      "ordinal 2 SELECTED_PRIMARY",
      "ordinal 3 DEFAULT_SECONDARY",
      "ordinal 4 SELECTED_SECONDARY",
      "ordinal 5 none",
  };
  EXPECT_EQ(primary_test::Lines(run.out), expected);
}

// The lines of a run without the log's time stamps (the first of each entry's two calls).
std::vector<std::string> WithoutStamps(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : primary_test::Lines(out)) {
    if (line.rfind("log \" ", 0) != 0)
      lines.push_back(line);
  }
  return lines;
}

const std::string kUntouchedPrimary =
    "primary: [SVGA|] [640x480 256 colours|640x480x256] [800x600 256 colours|800x600x256] "
    "[1024x768 256 colours|1024x768x256] [SVGA fonts|] [SVGA utilities|]";
const std::string kUntouchedSecondary = "secondary: [Secondary driver|] [Secondary fonts|]";

TEST_F(IndependentHost, NullCallbacksEndEveryEntryPointWith65535AndALogLine) {
  struct Case {
    std::string step;
    std::vector<std::string> lines;  // before the two lists, which stay as they were
  };
  const std::string primaryLog = "log \"ERROR: HostParams has no GetInstallEntries callback\"";
  const std::vector<Case> cases = {
      // Every callback none but LogText: the first one the entry point needs is named.
      {"without=callbacks@DEFAULT_PRIMARY", {primaryLog, "DEFAULT_PRIMARY result 65535"}},
      {"without=callbacks@SELECTED_PRIMARY", {primaryLog, "SELECTED_PRIMARY result 65535"}},
      {"without=callbacks@DEFAULT_SECONDARY",
       {"log \"ERROR: HostParams has no ReadMonitorConfig callback\"",
        "DEFAULT_SECONDARY result 65535"}},
      {"without=callbacks@SELECTED_SECONDARY",
       {"log \"ERROR: HostParams has no ReadAdapterConfig callback\"",
        "SELECTED_SECONDARY result 65535"}},
      // All five none: the same results, and no log to write to.
      {"without=all@DEFAULT_PRIMARY", {"DEFAULT_PRIMARY result 65535"}},
      {"without=all@SELECTED_PRIMARY", {"SELECTED_PRIMARY result 65535"}},
      {"without=all@DEFAULT_SECONDARY", {"DEFAULT_SECONDARY result 65535"}},
      {"without=all@SELECTED_SECONDARY", {"SELECTED_SECONDARY result 65535"}},
      // No parameter block at all.
      {"noparams@DEFAULT_PRIMARY", {"DEFAULT_PRIMARY result 65535"}},
      {"noparams@SELECTED_PRIMARY", {"SELECTED_PRIMARY result 65535"}},
      {"noparams@DEFAULT_SECONDARY", {"DEFAULT_SECONDARY result 65535"}},
      {"noparams@SELECTED_SECONDARY", {"SELECTED_SECONDARY result 65535"}},
  };
  std::vector<std::string> steps;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    steps.push_back(c.step);
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(kUntouchedPrimary);
    expected.push_back(kUntouchedSecondary);
  }
  const testsupport::ChildResult run = Run("", steps);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(WithoutStamps(run.out), expected) << run.err;
  // Nothing was shown: the calls ended before any dialog or box.
  EXPECT_EQ(machine_.Transcript().find("dialog"), std::string::npos) << machine_.Transcript();
  EXPECT_EQ(machine_.Transcript().find("msgbox"), std::string::npos) << machine_.Transcript();
  EXPECT_TRUE(machine_.Sessions().empty());
}

TEST_F(IndependentHost, ACallbackMissingLaterEndsTheCallThereWithNothingShown) {
  const testsupport::ChildResult run =
      Run("317 check 529\n317 press 1\n",
          {"without=ChooseMode@DEFAULT_PRIMARY", "without=ReadMonitorConfig@SELECTED_SECONDARY"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::vector<std::string> expected = {
      // The modes were detected; with no ChooseMode to ask, the list stays as it was.
      "log \"ERROR: HostParams has no ChooseMode callback\"",
      "DEFAULT_PRIMARY result 65535",
      kUntouchedPrimary,
      kUntouchedSecondary,
      // The adapter text is written; with no monitor reader there is no code to show.
      "read ADAPTER.CFG",
      "log \"ERROR: HostParams has no ReadMonitorConfig callback\"",
      "SELECTED_SECONDARY result 65535",
      kUntouchedPrimary,
      "secondary: [Generic VESA|] [Generic VESA|]",
  };
  EXPECT_EQ(WithoutStamps(run.out), expected) << run.err;
  const std::string transcript = machine_.Transcript();
  EXPECT_TRUE(InOrder(transcript, {"dialog 317 end code=0", "dialog 315 end code=0"}))
      << transcript;
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
  EXPECT_EQ(machine_.Sessions().size(), 1u);
}

TEST_F(IndependentHost, UtilityCommandRunsBeforeTheToolWithoutDialog317) {
  // No copy on the libpath this time: the module must find the host's mapping by name.
  fs::remove(machine_.OnC("TALVEN/KELMARIS.DLL"));
  machine_.Write("drives/C/UTIL/MONSET.EXE", "stand-in\r\n");
  const testsupport::ChildResult run = Run("", {"utility=C:\\UTIL\\MONSET.EXE /M", "maps"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::vector<std::string> expected = {
      "offered 640x480x256 800x600x256 1024x768x256",
      "DEFAULT_PRIMARY result 0",
      ListAround("1024x768 256 colours", "1024x768x256"),
      "maps 1",
  };
  EXPECT_EQ(primary_test::Lines(run.out), expected) << run.err;
  EXPECT_EQ(machine_.Transcript().find("dialog 317"), std::string::npos) << machine_.Transcript();
  ASSERT_EQ(machine_.Scripts().size(), 1u);
  EXPECT_NE(machine_.Scripts()[0].find("C:\\UTIL\\MONSET.EXE /M"), std::string::npos)
      << machine_.Scripts()[0];
}

TEST_F(IndependentHost, ABadModulePathIsReported) {
  const testsupport::ChildResult run =
      testsupport::RunChild(INDEPENDENT_HOST, {(machine_.Dir() / "NOSUCH.DLL").string(), "primary"},
                            60, {"TALVEN_MACHINE=" + machine_.Dir().string()});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.err.find("dlopen"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace sdk_test
