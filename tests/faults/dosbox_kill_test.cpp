// The host and DOSBox killed while the monitor utility runs in a real, headless DOSBox on a
// copy of the sample machine; then the next install. The utility batch tells the test where
// it is by writing into a FIFO on drive C: (DOSBox writes into it like into a file), and
// then waits in MONSEL's menu, so the kill comes at a known stage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/faults/fault_machine.h"
#include "tests/support/child_process.h"

namespace fault_test {
namespace {

struct DosboxKillCase {
  const char* name;
  const char* stage;  // "saved": before the utility changed anything; "changed": after
  bool killHost;      // else DOSBox is killed
};

void PrintTo(const DosboxKillCase& c, std::ostream* os) {
  *os << c.name;
}

class DosboxKillTest : public ::testing::TestWithParam<DosboxKillCase> {
 protected:
  void SetUp() override {
    if (!DosboxInstalled())
      GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  }
  FaultMachine machine_{Backend::Dosbox};
};

TEST_P(DosboxKillTest, OriginalsAreBackAfterTheNextInstall) {
  const DosboxKillCase& c = GetParam();
  const fs::path fifo = machine_.OnC("UTIL/HELD.FIF");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string stage = c.stage;
  machine_.Write("drives/C/UTIL/HOLD.BAT",
                 std::string(stage == "changed" ? "C:\\UTIL\\MONSEL.EXE /T:3\r\n" : "") + "ECHO " +
                     stage +
                     " > C:\\UTIL\\HELD.FIF\r\n"
                     "C:\\UTIL\\MONSEL.EXE /W:9\r\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\HOLD.BAT"));
  pollfd ready = {held, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 60000), 1) << host.Err();
  char line[32] = {};
  ASSERT_GT(read(held, line, sizeof line - 1), 0);
  EXPECT_EQ(std::string(line), stage + "\r\n");
  close(held);
  // The host's children are DOSBox and the janitor of its temporary folders.
  std::vector<pid_t> dosbox;
  for (pid_t child : ChildrenOf(host.Pid())) {
    const std::string cmdline = CommandLineOf(child);
    if (cmdline.find("dosbox.conf") != std::string::npos)
      dosbox.push_back(child);
  }
  ASSERT_EQ(dosbox.size(), 1u) << "DOSBox runs under the host";
  if (stage == "changed") {
    ASSERT_NE(machine_.Read("drives/C/CONFIG.SYS"), machine_.ConfigSys()) << "MONSEL ran";
  }

  if (c.killHost) {
    host.Signal(SIGKILL);
    EXPECT_EQ(host.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(ProcessEnds(dosbox[0], 30)) << "DOSBox outlived its host";
    EXPECT_TRUE(machine_.RecordOf(host.Pid(), "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
  } else {
    kill(dosbox[0], SIGKILL);
    EXPECT_EQ(host.Wait(), 1) << host.Err();
    EXPECT_TRUE(Contains(machine_.HostLog("first"), "SVGA.EXE error:rc="))
        << machine_.HostLog("first");
    EXPECT_TRUE(machine_.OriginalsInPlace()) << "put back at once";
  }

  fs::remove(fifo);
  HostProcess next(machine_.Dir(), machine_.PrimaryArgs("second"));
  EXPECT_EQ(next.Wait(), 0) << next.Out() << next.Err();
  EXPECT_TRUE(machine_.OriginalsInPlace());
  if (c.killHost) {
    EXPECT_TRUE(Contains(machine_.HostLog("second"), "Restored C:\\CONFIG.SYS"))
        << machine_.HostLog("second");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DosboxKillTest,
                         ::testing::Values(DosboxKillCase{"HostAfterTheSave", "saved", true},
                                           DosboxKillCase{"HostWhileChanged", "changed", true},
                                           DosboxKillCase{"DosboxAfterTheSave", "saved", false},
                                           DosboxKillCase{"DosboxWhileChanged", "changed", false}),
                         [](const ::testing::TestParamInfo<DosboxKillCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- temporary folders, however the host ends ------------------------------------------------

class ScratchFolderTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!DosboxInstalled())
      GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  }
  FaultMachine machine_{Backend::Dosbox};
  testsupport::TempDir temp_{"kelmaris-tmpdir"};
};

// The dosbox backend's scratch folder goes when the host is killed during the session.
TEST_P(ScratchFolderTest, GoesWhenTheHostIsKilledDuringTheSession) {
  const fs::path fifo = machine_.OnC("UTIL/HELD.FIF");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  machine_.Write("drives/C/UTIL/HOLD.BAT",
                 "ECHO held > C:\\UTIL\\HELD.FIF\r\nC:\\UTIL\\MONSEL.EXE /W:9\r\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\HOLD.BAT"),
                   {"TMPDIR=" + temp_.Path().string()});
  pollfd ready = {held, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 60000), 1) << host.Err();
  close(held);
  EXPECT_EQ(LeftIn(temp_.Path(), "talven-dosbox-").size(), 1u) << "the session's scratch folder";
  std::optional<pid_t> janitor = JanitorOf(host.Pid());
  ASSERT_TRUE(janitor);
  host.Signal(GetParam());
  host.Wait();
  EXPECT_TRUE(ProcessEnds(*janitor, 30));
  EXPECT_EQ(LeftIn(temp_.Path(), "talven-dosbox-"), std::vector<std::string>{});
}

// The DOSBox that the host starts ahead of the detection goes with the host too, killed
// while it waits for its session (the real clock: dialog 315 waits five seconds), and its
// scratch folder with it.
TEST_P(ScratchFolderTest, DosboxStartedAheadGoesWhenTheHostIsKilledBeforeTheSession) {
  machine_.SetToml("clock", "mode", "\"real\"");
  machine_.RemoveToml("clock", "start");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\MONSEL.EXE /T:3"),
                   {"TMPDIR=" + temp_.Path().string()});
  // Its shell has read the configuration and waits at the gate once READY.TXT is there.
  const auto ready = [&] {
    for (const std::string& name : LeftIn(temp_.Path(), "talven-dosbox-")) {
      if (fs::exists(temp_.Path() / name / "io" / "READY.TXT"))
        return true;
    }
    return false;
  };
  for (int tries = 0; !ready() && tries < 6000; ++tries)
    usleep(10000);
  ASSERT_TRUE(ready()) << host.Err();
  std::vector<pid_t> dosbox;
  for (pid_t child : ChildrenOf(host.Pid())) {
    if (CommandLineOf(child).find("dosbox.conf") != std::string::npos)
      dosbox.push_back(child);
  }
  ASSERT_EQ(dosbox.size(), 1u) << "DOSBox runs under the host";
  std::optional<pid_t> janitor = JanitorOf(host.Pid());
  ASSERT_TRUE(janitor);
  host.Signal(GetParam());
  host.Wait();
  EXPECT_TRUE(ProcessEnds(dosbox[0], 30)) << "DOSBox outlived its host";
  EXPECT_TRUE(ProcessEnds(*janitor, 30));
  EXPECT_EQ(LeftIn(temp_.Path(), "talven-dosbox-"), std::vector<std::string>{});
  EXPECT_TRUE(machine_.OriginalsInPlace());
}

INSTANTIATE_TEST_SUITE_P(Faults, ScratchFolderTest, ::testing::Values(SIGKILL, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// The demo's machine copy goes when the demo is killed, once it has said where the copy is.
TEST(DemoCopyTest, GoesWhenTheDemoIsKilled) {
  if (!DosboxInstalled())
    GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  testsupport::TempDir work{"kelmaris-demo-test"};
  const fs::path err = work.Path() / "err.fifo";
  ASSERT_EQ(mkfifo(err.c_str(), 0600), 0);
  const int errFd = open(err.c_str(), O_RDWR | O_CLOEXEC);
  HostProcess demo(work.Path(), {"demo"}, {"TMPDIR=" + work.Path().string()}, err);
  std::string said;
  while (said.find("demo machine: ") == std::string::npos ||
         said.find('\n', said.find("demo machine: ")) == std::string::npos) {
    pollfd ready = {errFd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1) << said;
    char chunk[256];
    ssize_t n = read(errFd, chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    said.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(LeftIn(work.Path(), "kelmaris-demo-").size(), 1u) << said;
  std::optional<pid_t> janitor = JanitorOf(demo.Pid());
  ASSERT_TRUE(janitor);
  demo.Signal(SIGKILL);
  demo.Wait();
  close(errFd);
  EXPECT_TRUE(ProcessEnds(*janitor, 30));
  EXPECT_EQ(LeftIn(work.Path(), "kelmaris-demo-"), std::vector<std::string>{});
  EXPECT_EQ(LeftIn(work.Path(), "talven-dosbox-"), std::vector<std::string>{});
}

}  // namespace
}  // namespace fault_test
