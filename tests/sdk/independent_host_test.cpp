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
  EXPECT_EQ(transcript.find("msgbox id=402"), std::string::npos) << transcript;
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
