// The mode data file of an earlier detection across everything that can end a detection
// badly, through the real kelmaris-host on copies of the sample machine (command session
// backend): the host killed at each stage of the session, a tool that fails after writing
// part of its file, a session that writes none. The earlier file is never lost: it is kept
// aside while the session runs, it is back after a failed detection, and the next
// detection after a kill finds it under the kept copy's name and puts it back first.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/faults/fault_machine.h"

namespace fault_test {
namespace {

// What an earlier detection found, and what the stand-in session writes.
const char kGood[] = "Graphics Mode: 800x600x256.\r\nGraphics Mode: 640x480x256.\r\n";
const char kSessions[] = "Graphics Mode: 640x480x256.\r\n";
const char kFile[] = "drives/C/TALVEN/SVGADATA.PMI";
const char kKept[] = "drives/C/TALVEN/SVGADATA.OLD";
const char kRestored[] =
    "Restored C:\\TALVEN\\SVGADATA.PMI from C:\\TALVEN\\SVGADATA.OLD, left there by an "
    "interrupted installation";

// A failed detection after a good one: the tool fails after it wrote part of its file.
TEST(ModeDataFileTest, FailedDetectionLeavesTheGoodFileInPlace) {
  FaultMachine machine;
  machine.Write(kFile, kGood);
  machine.SessionEndsWith(3);
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 65535\n")) << host.Out();
  EXPECT_TRUE(Contains(machine.HostLog("first"), "SVGA.EXE error:rc=3"));
  EXPECT_EQ(machine.Read(kFile), kGood);
  EXPECT_EQ(machine.Read(kKept), "<missing>");
  EXPECT_TRUE(machine.OriginalsInPlace());
}

// A session that ends with 0 but writes no file is a failed detection too, and the
// earlier file stays.
TEST(ModeDataFileTest, SessionThatWritesNoneIsAFailureAndTheGoodFileStays) {
  FaultMachine machine;
  machine.Write(kFile, kGood);
  machine.Write("session-extra.sh", "echo 0 > \"$TALVEN_SESSION_RESULT\"\nexit 0\n");
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 65535\n")) << host.Out();
  EXPECT_EQ(machine.HostLog("first"), " 03/07/2026  14:05:14 SVGADATA.PMI error:rc=2\n");
  EXPECT_EQ(machine.Read(kFile), kGood);
  EXPECT_EQ(machine.Read(kKept), "<missing>");
}

// The host killed at each stage of its session: the earlier file is in the kept copy, and
// the session's (at "written") beside it. The next install's detection puts the kept copy
// back first; when that detection fails, the good file is what is left; when it succeeds,
// the new file is installed and no copy is left.
struct KillCase {
  const char* stage;
  bool nextFails;
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << "killed at " << c.stage << (c.nextFails ? ", then a failure" : ", then a success");
}

std::string KillCaseName(const ::testing::TestParamInfo<KillCase>& info) {
  return std::string(info.param.stage) + (info.param.nextFails ? "_ThenAFailure" : "_ThenASuccess");
}

class ModeDataKilledTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(ModeDataKilledTest, TheNextDetectionKnowsTheGoodFile) {
  const KillCase& c = GetParam();
  FaultMachine machine;
  machine.Write(kFile, kGood);
  machine.HoldAt(c.stage);
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  std::optional<pid_t> session = machine.WaitForHold(c.stage);
  ASSERT_TRUE(session) << host.Err();
  host.Signal(SIGKILL);
  EXPECT_EQ(host.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(ProcessEnds(*session, 30)) << "session " << *session << " outlived its host";
  // One of them, never neither: the good file is in the kept copy.
  EXPECT_EQ(machine.Read(kKept), kGood);
  EXPECT_EQ(machine.Read(kFile), std::string(c.stage) == "written" ? kSessions : "<missing>");

  machine.HoldAt("");
  if (c.nextFails)
    machine.SessionEndsWith(3);
  HostProcess next(machine.Dir(), machine.PrimaryArgs("second"));
  EXPECT_EQ(next.Wait(), c.nextFails ? 1 : 0) << next.Err();
  const std::string log = machine.HostLog("second");
  EXPECT_TRUE(Contains(log, kRestored)) << log;
  EXPECT_EQ(machine.Read(kFile), c.nextFails ? kGood : kSessions);
  EXPECT_EQ(machine.Read(kKept), "<missing>");
  EXPECT_TRUE(machine.OriginalsInPlace());
}

INSTANTIATE_TEST_SUITE_P(Faults, ModeDataKilledTest,
                         ::testing::Values(KillCase{"saved", true}, KillCase{"changed", true},
                                           KillCase{"written", true}, KillCase{"saved", false},
                                           KillCase{"written", false}),
                         KillCaseName);

}  // namespace
}  // namespace fault_test
