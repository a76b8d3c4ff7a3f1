// DOS code in the session stays inside the machine: in a real, headless DOSBox a utility
// batch file that mounts a host folder of its own, or writes through a link that leads out
// of its drive, changes nothing outside the machine (a marker folder is watched).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/faults/fault_machine.h"
#include "tests/support/child_process.h"

namespace fault_test {
namespace {

// Everything in the folder, as "name" lines; "" when empty.
std::string Listing(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder))
    names += entry.path().filename().string() + "\n";
  return names;
}

class ContainedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DosboxInstalled())
      GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  }

  // The utility batch's first lines when it is to hold part way: it says it is there
  // through HELD.FIF on C:, then waits on GO.FIF until Go().
  static constexpr char kHoldLines[] =
      "ECHO there > C:\\UTIL\\HELD.FIF\r\n"
      "TYPE C:\\UTIL\\GO.FIF\r\n";
  void MakeHold() {
    ASSERT_EQ(mkfifo(held_.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go_.c_str(), 0600), 0);
    heldFd_ = open(held_.c_str(), O_RDWR | O_CLOEXEC);
  }
  void AwaitHeld(const HostProcess& host) {
    pollfd ready = {heldFd_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1) << host.Err();
    char line[32] = {};
    ASSERT_GT(read(heldFd_, line, sizeof line - 1), 0);
    close(heldFd_);
  }
  void Go() {
    const int goFd = open(go_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(goFd, 0);
    ASSERT_EQ(write(goFd, "go\r\n", 4), 4);
    close(goFd);
  }
  void RemoveHold() {
    fs::remove(held_);
    fs::remove(go_);
  }

  FaultMachine machine_{Backend::Dosbox};
  testsupport::TempDir marker_{"kelmaris-marker"};
  const fs::path held_ = machine_.OnC("UTIL/HELD.FIF");
  const fs::path go_ = machine_.OnC("UTIL/GO.FIF");
  int heldFd_ = -1;
};

// MOUNT and IMGMOUNT are refused once the machine's drives are mounted: the detection runs
// on, and the marker folder stays empty.
TEST_F(ContainedSessionTest, MountInAUtilityBatchChangesNothingOutside) {
  const std::string folder = marker_.Path().string();
  machine_.Write("drives/C/UTIL/ESCAPE.BAT", "MOUNT E " + folder +
                                                 "\r\n"
                                                 "ECHO escaped > E:\\ESCAPED.TXT\r\n"
                                                 "IMGMOUNT F " +
                                                 folder +
                                                 "/disk.img -t floppy\r\n"
                                                 "ECHO escaped > F:\\ESCAPED.TXT\r\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\ESCAPE.BAT"));
  EXPECT_EQ(host.Wait(), 0) << host.Out() << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 0\n")) << host.Out();
  EXPECT_EQ(Listing(marker_.Path()), "");
  EXPECT_TRUE(machine_.OriginalsInPlace());
}

// A link in a drive folder that leads outside it: the session is not started, the log and
// stderr say why, and nothing is written through the link. A link that stays inside its
// drive is no reason to refuse.
TEST_F(ContainedSessionTest, OutwardLinkInADriveFolderRefusesTheSession) {
  fs::create_directory_symlink("../TALVEN", machine_.OnC("UTIL/INSIDE"));
  HostProcess inside(machine_.Dir(), machine_.PrimaryArgs("inside"));
  EXPECT_EQ(inside.Wait(), 0) << inside.Out() << inside.Err();

  fs::create_directory_symlink(marker_.Path(), machine_.OnC("UTIL/OUT"));
  machine_.Write("drives/C/UTIL/ESCAPE.BAT", "ECHO escaped > C:\\UTIL\\OUT\\ESCAPED.TXT\r\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\ESCAPE.BAT"));
  EXPECT_EQ(host.Wait(), 1) << host.Out() << host.Err();
  EXPECT_TRUE(Contains(machine_.HostLog("first"), "StartSession error:rc=5"))
      << machine_.HostLog("first");
  EXPECT_TRUE(Contains(host.Err(),
                       "C:\\UTIL\\OUT -> " + marker_.Path().string() + " leads outside its drive"))
      << host.Err();
  EXPECT_EQ(Listing(marker_.Path()), "");
  EXPECT_TRUE(machine_.OriginalsInPlace());
}

// ---- dangling and hard links -------------------------------------------------------------------

struct EscapeCase {
  const char* name;
  // Plants the link in the machine, given the marker folder outside it; the expected
  // stderr text after "talven: ".
  std::function<std::string(FaultMachine&, const fs::path&)> plant;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

const EscapeCase kEscapes[] = {
    {"DanglingAbsolute",
     [](FaultMachine& m, const fs::path& marker) {
       fs::create_symlink(marker / "new.txt", m.OnC("UTIL/V.TXT"));
       return "C:\\UTIL\\V.TXT -> " + (marker / "new.txt").string() + " leads outside its drive";
     }},
    {"DanglingRelative",
     [](FaultMachine& m, const fs::path& marker) {
       const fs::path target = fs::relative(marker, m.OnC("UTIL")) / "new.txt";
       fs::create_symlink(target, m.OnC("UTIL/V.TXT"));
       return "C:\\UTIL\\V.TXT -> " + target.string() + " leads outside its drive";
     }},
    // a chain of links, the last one dangling outside
    {"DanglingThroughALinkInside",
     [](FaultMachine& m, const fs::path& marker) {
       fs::create_symlink(marker / "new.txt", m.OnC("TALVEN/HOP.TXT"));
       fs::create_symlink("../TALVEN/HOP.TXT", m.OnC("UTIL/V.TXT"));
       return std::string(" leads outside its drive");
     }},
    {"HardLinkToAFileOutside",
     [](FaultMachine& m, const fs::path& marker) {
       testsupport::WriteFile(marker / "victim.txt", "the victim\n");
       fs::create_hard_link(marker / "victim.txt", m.OnC("UTIL/VICTIM.TXT"));
       return std::string(
           "C:\\UTIL\\VICTIM.TXT has 2 names (hard links), some outside the "
           "machine's drives: a write to it changes them all");
     }},
};

class EscapeLinkTest : public ContainedSessionTest,
                       public ::testing::WithParamInterface<EscapeCase> {};

// A utility would write through the link: the session is refused before DOSBox starts,
// stderr and the log say why, nothing outside the machine is made or changed, and `check`
// names it.
TEST_P(EscapeLinkTest, TheSessionIsRefused) {
  const EscapeCase& c = GetParam();
  const std::string why = c.plant(machine_, marker_.Path());
  const std::string before = Listing(marker_.Path());
  machine_.Write("drives/C/UTIL/ESCAPE.BAT",
                 "ECHO pwned > C:\\UTIL\\V.TXT\r\nECHO pwned > C:\\UTIL\\VICTIM.TXT\r\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\ESCAPE.BAT"));
  EXPECT_EQ(host.Wait(), 1) << host.Out() << host.Err();
  EXPECT_TRUE(Contains(machine_.HostLog("first"), "StartSession error:rc=5"))
      << machine_.HostLog("first");
  EXPECT_TRUE(Contains(host.Err(), why + "; the DOS session is not started")) << host.Err();
  EXPECT_EQ(Listing(marker_.Path()), before);
  if (fs::exists(marker_.Path() / "victim.txt")) {
    EXPECT_EQ(testsupport::ReadFile(marker_.Path() / "victim.txt"), "the victim\n");
  }
  EXPECT_TRUE(machine_.OriginalsInPlace());
  HostProcess check(machine_.Dir(), {"--machine", machine_.Dir().string(), "check"});
  EXPECT_EQ(check.Wait(), 1) << check.Out();
  EXPECT_TRUE(Contains(check.Out(), "FAIL  drive folders: ")) << check.Out();
}

INSTANTIATE_TEST_SUITE_P(Faults, EscapeLinkTest, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                           return std::string(info.param.name);
                         });

// A hard link whose every name is inside the drives reaches nothing outside: no refusal.
TEST_F(ContainedSessionTest, HardLinksInsideTheDrivesAreFine) {
  fs::create_hard_link(machine_.OnC("CONFIG.SYS"), machine_.OnC("UTIL/CONFIG.BAK"));
  HostProcess check(machine_.Dir(), {"--machine", machine_.Dir().string(), "check"});
  EXPECT_EQ(check.Wait(), 0) << check.Out();
  EXPECT_TRUE(Contains(check.Out(), "ok    drive folders: ")) << check.Out();
}

// A link planted while the session already runs, after the backend looked (another program
// of the host, racing it): the sandbox gives DOS code nothing outside the drives to write
// to, so nothing is made there. The utility batch says where it is through a FIFO on C: and
// waits on another until the link is there.
TEST_F(ContainedSessionTest, ALinkPlantedDuringTheSessionLeadsNowhere) {
  // Only the sandbox keeps this link from working: without one (no user namespaces here)
  // there is nothing to show.
  if (testsupport::RunChild("bwrap", {"--ro-bind", "/", "/", "--unshare-all", "--", "true"}, 30)
          .exitStatus != 0) {
    GTEST_SKIP() << "bubblewrap cannot make a sandbox here";
  }
  ASSERT_NO_FATAL_FAILURE(MakeHold());
  machine_.Write("drives/C/UTIL/ESCAPE.BAT",
                 std::string(kHoldLines) + "ECHO pwned > C:\\UTIL\\V.TXT\r\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\ESCAPE.BAT"));
  ASSERT_NO_FATAL_FAILURE(AwaitHeld(host));
  fs::create_symlink(marker_.Path() / "new.txt", machine_.OnC("UTIL/V.TXT"));
  ASSERT_NO_FATAL_FAILURE(Go());
  host.Wait();
  EXPECT_EQ(Listing(marker_.Path()), "") << "DOS code wrote through the link";
  RemoveHold();
  fs::remove(machine_.OnC("UTIL/V.TXT"));
}

// ---- two machines, one boot drive, in DOSBox --------------------------------------------------

// The first machine's utility writes late: its batch holds on a FIFO before MONSEL runs.
// Meanwhile a second machine whose drive C: is the first one's folder starts an install: the
// lock error, nothing touched. Then the first one's utility writes and the install ends; the
// originals are back byte for byte.
TEST_F(ContainedSessionTest, ASecondMachineOnTheSameBootDriveIsHeldOffByTheLock) {
  FaultMachine second{Backend::Dosbox};
  second.SetToml("drives", "C", testsupport::TomlString(machine_.DriveFolder('C').string()));
  ASSERT_NO_FATAL_FAILURE(MakeHold());
  machine_.Write("drives/C/UTIL/LATE.BAT",
                 std::string(kHoldLines) + "C:\\UTIL\\MONSEL.EXE /T:3\r\n");
  HostProcess first(machine_.Dir(), machine_.PrimaryArgs("first", "C:\\UTIL\\LATE.BAT"));
  ASSERT_NO_FATAL_FAILURE(AwaitHeld(first));
  const std::string script = machine_.Read("drives/C/TALVEN/SVGATMP.BAT");

  HostProcess other(second.Dir(), second.PrimaryArgs("second"));
  EXPECT_EQ(other.Wait(), 1) << other.Err();
  EXPECT_TRUE(Contains(other.Out(), "result 65535\n")) << other.Out();
  EXPECT_TRUE(Contains(second.HostLog("second"), "Detection lock error:rc=332"))
      << second.HostLog("second");
  EXPECT_EQ(machine_.Read("drives/C/TALVEN/SVGATMP.BAT"), script);
  EXPECT_TRUE(machine_.RecordOf(first.Pid(), "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));

  ASSERT_NO_FATAL_FAILURE(Go());
  EXPECT_EQ(first.Wait(), 0) << first.Out() << first.Err();
  RemoveHold();
  EXPECT_TRUE(machine_.OriginalsInPlace());
}

}  // namespace
}  // namespace fault_test
