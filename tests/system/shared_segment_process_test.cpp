// Shared segments between real processes: peers (shared-segment-peer) of one machine map
// a segment through the module's C interface and are ended in every way a host can end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "shared_segment_support.h"
#include "system/os/shared_segment.h"

namespace segment_test {
namespace {

using namespace std::chrono_literals;

class SegmentProcesses : public ::testing::Test {
 protected:
  // A peer that has mapped segment S first, written 1111 at offset 0 and 2222 at the
  // end, and marked it ready.
  void Initialise(Peer& peer) {
    ASSERT_EQ(peer.Ask("map S 4096"), "first 1");
    ASSERT_EQ(peer.Ask("put S 0 1111"), "ok");
    ASSERT_EQ(peer.Ask("put S 4092 2222"), "ok");
    ASSERT_EQ(peer.Ask("ready S"), "ok");
  }

  TestMachine machine = SegmentMachine();
};

TEST_F(SegmentProcesses, TwoProcessesSeeOneSegmentAndOnlyTheFirstInitialises) {
  Peer a(machine.Dir()), b(machine.Dir());
  Initialise(a);
  // Names do not depend on case.
  ASSERT_EQ(b.Ask("map s 4096"), "first 0");
  EXPECT_EQ(b.Ask("get s 0"), "value 1111");
  EXPECT_EQ(b.Ask("get s 4092"), "value 2222");

  ASSERT_EQ(b.Ask("put s 100 3333"), "ok");
  EXPECT_EQ(a.Ask("get S 100"), "value 3333");
  ASSERT_EQ(a.Ask("put S 100 4444"), "ok");
  EXPECT_EQ(b.Ask("get s 100"), "value 4444");
}

TEST_F(SegmentProcesses, StateLastsWhileAnyProcessHasItMapped) {
  Peer a(machine.Dir()), b(machine.Dir());
  Initialise(a);
  ASSERT_EQ(b.Ask("map S 4096"), "first 0");
  a.Kill();  // the initialiser goes; b keeps the segment alive

  Peer c(machine.Dir());
  ASSERT_EQ(c.Ask("map S 4096"), "first 0");
  EXPECT_EQ(c.Ask("get S 0"), "value 1111");
  ASSERT_EQ(c.Ask("unmap S"), "ok");
  EXPECT_EQ(b.Finish(), 0);

  Peer d(machine.Dir());
  EXPECT_EQ(d.Ask("map S 4096"), "first 1");
}

// The ways a process that has the segment mapped can end.
struct Ending {
  const char* name;
  void (*end)(Peer& peer);
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class SegmentAfterItsUsersEnded : public ::testing::TestWithParam<Ending> {
 protected:
  TestMachine machine = SegmentMachine();
};

TEST_P(SegmentAfterItsUsersEnded, IsInitialisedAfreshFromZeros) {
  {
    Peer a(machine.Dir()), b(machine.Dir());
    ASSERT_EQ(a.Ask("map S 4096"), "first 1");
    ASSERT_EQ(a.Ask("put S 0 1111"), "ok");
    ASSERT_EQ(a.Ask("ready S"), "ok");
    ASSERT_EQ(b.Ask("map S 4096"), "first 0");
    ASSERT_EQ(b.Ask("put S 4092 2222"), "ok");
    GetParam().end(a);
    GetParam().end(b);
  }
  Peer c(machine.Dir());
  ASSERT_EQ(c.Ask("map S 4096"), "first 1");
  EXPECT_EQ(c.Ask("get S 0"), "value 0");
  EXPECT_EQ(c.Ask("get S 4092"), "value 0");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SegmentAfterItsUsersEnded,
    ::testing::Values(Ending{"ExitWithoutUnmapping", [](Peer& p) { ASSERT_EQ(p.Finish(), 0); }},
                      Ending{"UnmapThenExit",
                             [](Peer& p) {
                               ASSERT_EQ(p.Ask("unmap S"), "ok");
                               ASSERT_EQ(p.Finish(), 0);
                             }},
                      Ending{"UnmapAndStayAlive",
                             [](Peer& p) { ASSERT_EQ(p.Ask("unmap S"), "ok"); }},
                      Ending{"KilledWithSigkill", [](Peer& p) { p.Kill(); }}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// A process's mappings can outlive it for a moment (another process holding its memory, as
// a reader of its /proc files does). That must not keep it a user of the segment: the next
// mapper, after the last user has ended, starts afresh.
TEST_F(SegmentProcesses, AUserWhoseMemoryOutlivesItIsNoLongerAUser) {
  Peer a(machine.Dir());
  Initialise(a);
  const std::string pinned = a.Ask("pin");
  ASSERT_EQ(pinned.rfind("pinned ", 0), 0u) << pinned;
  const pid_t pin = static_cast<pid_t>(std::stol(pinned.substr(7)));
  EXPECT_EQ(a.Finish(), 0);

  Peer b(machine.Dir());
  EXPECT_EQ(b.Ask("map S 4096"), "first 1");
  EXPECT_EQ(b.Ask("get S 0"), "value 0");
  kill(pin, SIGKILL);  // its parent has gone: init reaps it
}

TEST_F(SegmentProcesses, AProcessKilledWhileInitialisingLeavesNothingBehind) {
  {
    Peer a(machine.Dir());
    ASSERT_EQ(a.Ask("map S 4096"), "first 1");
    ASSERT_EQ(a.Ask("put S 0 5555"), "ok");
    a.Kill();
  }
  Peer b(machine.Dir());
  ASSERT_EQ(b.Ask("map S 4096"), "first 1");
  EXPECT_EQ(b.Ask("get S 0"), "value 0");
}

TEST_F(SegmentProcesses, ASecondMapperWaitsUntilTheFirstHasInitialised) {
  Peer a(machine.Dir()), b(machine.Dir());
  ASSERT_EQ(a.Ask("map S 4096"), "first 1");
  ASSERT_EQ(a.Ask("put S 0 1"), "ok");  // half of the initial state

  b.Send("map S 4096");
  ASSERT_TRUE(WaitsForFlock(b.Pid(), LockFile(machine, "S")));
  EXPECT_FALSE(b.Reply(0ms).has_value()) << "b mapped a half-initialised segment";

  ASSERT_EQ(a.Ask("put S 4 2"), "ok");  // the other half
  ASSERT_EQ(a.Ask("ready S"), "ok");
  EXPECT_EQ(b.Reply().value_or("<no reply>"), "first 0");
  EXPECT_EQ(b.Ask("get S 0"), "value 1");
  EXPECT_EQ(b.Ask("get S 4"), "value 2");
}

TEST_F(SegmentProcesses, AWaiterWhoseInitialiserIsKilledInitialisesItself) {
  Peer a(machine.Dir()), b(machine.Dir());
  ASSERT_EQ(a.Ask("map S 4096"), "first 1");
  ASSERT_EQ(a.Ask("put S 0 7"), "ok");
  b.Send("map S 4096");
  ASSERT_TRUE(WaitsForFlock(b.Pid(), LockFile(machine, "S")));

  a.Kill();
  EXPECT_EQ(b.Reply().value_or("<no reply>"), "first 1");
  EXPECT_EQ(b.Ask("get S 0"), "value 0");
}

// When an initialiser is killed, the kernel may drop its init lock before its users
// lock. The test stands in for such a process on its way out: it holds the users lock
// exclusively over a half-written file while nobody holds the init lock.
TEST_F(SegmentProcesses, AnInitialiserOnItsWayOutIsWaitedForAndNotJoined) {
  std::filesystem::create_directories(SegmentFile(machine, "S").parent_path());
  std::ofstream(SegmentFile(machine, "S"), std::ios::binary) << std::string(4096, '\x07');
  int leaving = open(SegmentFile(machine, "S").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(leaving, 0);
  ASSERT_EQ(flock(leaving, LOCK_EX), 0);

  Peer a(machine.Dir());
  a.Send("map S 4096");
  ASSERT_TRUE(WaitsForFlock(a.Pid(), SegmentFile(machine, "S")));
  close(leaving);  // the process has gone
  EXPECT_EQ(a.Reply().value_or("<no reply>"), "first 1");
  EXPECT_EQ(a.Ask("get S 0"), "value 0");
}

TEST_F(SegmentProcesses, AnInitialiserThatGivesUpLeavesTheInitialisingToTheNext) {
  Peer a(machine.Dir()), b(machine.Dir());
  ASSERT_EQ(a.Ask("map S 4096"), "first 1");
  ASSERT_EQ(a.Ask("put S 0 7"), "ok");
  b.Send("map S 4096");
  ASSERT_TRUE(WaitsForFlock(b.Pid(), LockFile(machine, "S")));

  ASSERT_EQ(a.Ask("unmap S"), "ok");  // gives up without ready; a stays alive
  EXPECT_EQ(b.Reply().value_or("<no reply>"), "first 1");
  EXPECT_EQ(b.Ask("get S 0"), "value 0");
}

TEST_F(SegmentProcesses, ASizeOtherThanTheLiveSegmentsIsRefused) {
  Peer a(machine.Dir()), b(machine.Dir());
  Initialise(a);
  EXPECT_EQ(b.Ask("map S 8192"), "error 87");
  EXPECT_EQ(a.Ask("get S 0"), "value 1111");  // untouched

  ASSERT_EQ(a.Finish(), 0);
  EXPECT_EQ(b.Ask("map S 8192"), "first 1");  // alone, any size goes
  EXPECT_EQ(b.Ask("get S 8188"), "value 0");
}

TEST_F(SegmentProcesses, BytesLeftInTheFileByEarlierRunsReadAsZero) {
  // A segment file as a crashed run of another build might leave it: full of ones.
  std::filesystem::create_directories(SegmentFile(machine, "S").parent_path());
  std::ofstream(SegmentFile(machine, "S"), std::ios::binary) << std::string(4096, '\xff');

  Peer a(machine.Dir());
  ASSERT_EQ(a.Ask("map S 4096"), "first 1");
  EXPECT_EQ(a.Ask("get S 0"), "value 0");
  EXPECT_EQ(a.Ask("get S 4092"), "value 0");
}

// A file that earlier runs left, of any size, becomes the segment's size of zeros with
// every block reserved: one of the very size is zeroed where it lies, any other cut and
// reserved anew.
TEST_F(SegmentProcesses, AFileLeftOfAnySizeBecomesZerosOfTheSizeWithItsBlocksReserved) {
  struct Left {
    const char* what;
    off_t size;
    off_t written;  // bytes of ones from the start; the rest is a hole
  };
  const Left cases[] = {{"smaller", 1000, 1000},
                        {"the same size", 4096, 4096},
                        {"the same size with a hole", 4096, 100},
                        {"larger", 12288, 12288}};
  const std::filesystem::path file = SegmentFile(machine, "S");
  std::filesystem::create_directories(file.parent_path());
  for (const Left& left : cases) {
    SCOPED_TRACE(left.what);
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << std::string(left.written, '\xff');
    std::filesystem::resize_file(file, left.size);

    Peer a(machine.Dir());
    ASSERT_EQ(a.Ask("map S 4096"), "first 1");
    EXPECT_EQ(a.Ask("get S 0"), "value 0");
    EXPECT_EQ(a.Ask("get S 96"), "value 0");
    EXPECT_EQ(a.Ask("get S 4092"), "value 0");
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 4096);
    EXPECT_GE(status.st_blocks * 512, 4096) << "the blocks are not reserved";
    ASSERT_EQ(a.Finish(), 0);
  }
}

TEST_F(SegmentProcesses, SegmentsOfDifferentNamesAndMachinesAreApart) {
  TestMachine other = SegmentMachine();
  Peer a(machine.Dir()), b(machine.Dir()), c(other.Dir());
  Initialise(a);
  EXPECT_EQ(b.Ask("map T 4096"), "first 1");  // another name
  EXPECT_EQ(b.Ask("get T 0"), "value 0");
  EXPECT_EQ(c.Ask("map S 4096"), "first 1");  // the same name on another machine
  EXPECT_EQ(c.Ask("get S 0"), "value 0");
}

}  // namespace
}  // namespace segment_test
