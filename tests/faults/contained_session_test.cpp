// DOS code in the session stays inside the machine: in a real, headless DOSBox a utility
// batch file that mounts a host folder of its own, or writes through a link that leads out
// of its drive, changes nothing outside the machine (a marker folder is watched).
#include <gtest/gtest.h>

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

  FaultMachine machine_{Backend::Dosbox};
  testsupport::TempDir marker_{"kelmaris-marker"};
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

}  // namespace
}  // namespace fault_test
