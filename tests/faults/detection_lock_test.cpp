// The detection lock and the start-up record belong to the boot drive's folder: two machines
// that boot from one folder exclude each other, a lock that cannot be had stops the detection
// with a reason on stderr (never a lock held in the process alone), a record whose owner
// still runs is never finished by another host, and `check` says what stands in the lock's
// way. Through the real kelmaris-host on copies of the sample machine (command backend).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_machine.h"

namespace fault_test {
namespace {

const char kScriptBefore[] = "REM the script of another detection\r\n";

// ---- two machines, one boot drive folder ----------------------------------------------------

// The second machine's drive C: is the first machine's folder, named by its absolute path.
void ShareBootDrive(FaultMachine& second, const FaultMachine& first) {
  second.SetToml("drives", "C", testsupport::TomlString(first.DriveFolder('C').string()));
}

// The first machine's session has changed the start-up files and holds; the second machine's
// host, on the same boot drive, fails at once with the lock error and touches nothing. The
// first one then finishes and the originals are back byte for byte.
TEST(SharedBootDriveTest, TheSecondMachineGetsTheLockErrorAndTheOriginalsStay) {
  FaultMachine first;
  FaultMachine second;
  ShareBootDrive(second, first);
  first.HoldAt("changed");
  HostProcess a(first.Dir(), first.PrimaryArgs("a"));
  ASSERT_TRUE(first.WaitForHold("changed")) << a.Err();
  const std::string changedConfig = first.Read("drives/C/CONFIG.SYS");
  const std::string script = first.Read("drives/C/TALVEN/SVGATMP.BAT");

  HostProcess b(second.Dir(), second.PrimaryArgs("b", "C:\\UTIL\\MONSEL.EXE /T:9"));
  EXPECT_EQ(b.Wait(), 1) << b.Err();
  EXPECT_TRUE(Contains(b.Out(), "result 65535\n")) << b.Out();
  EXPECT_TRUE(Contains(second.HostLog("b"), "Detection lock error:rc=332")) << second.HostLog("b");
  // Nothing of the first one's detection was touched: its script, its copies, its record.
  EXPECT_EQ(first.Read("drives/C/TALVEN/SVGATMP.BAT"), script);
  EXPECT_EQ(first.Read("drives/C/CONFIG.SYS"), changedConfig);
  EXPECT_EQ(first.Read("drives/C/TALVEN/CONFIG.DSP"), first.ConfigSys());
  EXPECT_TRUE(first.RecordOf(a.Pid(), "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
  EXPECT_FALSE(Contains(second.HostLog("b"), "Restored")) << "the live record is not recovered";

  first.Release();
  EXPECT_EQ(a.Wait(), 0) << a.Err();
  EXPECT_TRUE(first.OriginalsInPlace());
  EXPECT_EQ(first.HostLog("a"), "") << "nothing went wrong for the first one";
}

// A record whose owner still runs is never taken for an interrupted run's, even where the
// lock did not keep the hosts apart (an older build's lock, a lock file removed meanwhile):
// the host gets the lock error and leaves the record, its copies, the files and the script.
TEST(SharedBootDriveTest, ARecordWhoseOwnerRunsIsLeftAlone) {
  FaultMachine machine;
  // This test's own process is the owner: it runs.
  const std::string record = OwnerLineOf(getpid()) + "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n";
  machine.Write("drives/C/TALVEN/STARTUP.DSP", record);
  machine.Write("drives/C/TALVEN/CONFIG.DSP", "the running owner's copy\r\n");
  machine.Write("drives/C/TALVEN/SVGATMP.BAT", kScriptBefore);
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 65535\n")) << host.Out();
  EXPECT_TRUE(Contains(machine.HostLog("first"), "Detection lock error:rc=332"));
  EXPECT_EQ(machine.Read("drives/C/TALVEN/STARTUP.DSP"), record);
  EXPECT_EQ(machine.Read("drives/C/TALVEN/CONFIG.DSP"), "the running owner's copy\r\n");
  EXPECT_EQ(machine.Read("drives/C/CONFIG.SYS"), machine.ConfigSys());
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGATMP.BAT"), kScriptBefore);
  EXPECT_EQ(machine.Read("session-pids"), "<missing>");
}

// ---- locks that cannot be had -----------------------------------------------------------------

struct BrokenLock {
  const char* name;
  // Makes the lock unobtainable on the machine; false (and a reason) when this system
  // cannot make that form (a mount refused).
  std::function<bool(FaultMachine&, std::string&)> make;
  const char* logLine;  // the module's log line
  const char* why;      // in the stderr line and in check's line
};

void PrintTo(const BrokenLock& c, std::ostream* os) {
  *os << c.name;
}

fs::path Queues(const FaultMachine& m) {
  return m.DriveFolder('C') / ".talven" / "queues";
}

// Drive C: on a file system of its own (a tmpfs of few inodes, or a read-only bind mount),
// unmounted again by the test.
std::vector<fs::path>& Mounted() {
  static std::vector<fs::path> mounted;
  return mounted;
}

bool MountDriveOnTmpfs(FaultMachine& m, const std::string& options, std::string& why) {
  const fs::path c = m.DriveFolder('C');
  const fs::path saved = m.Dir() / "C-contents";
  fs::rename(c, saved);
  fs::create_directory(c);
  if (mount("tmpfs", c.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    fs::remove(c);
    fs::rename(saved, c);
    return false;
  }
  Mounted().push_back(c);
  fs::copy(saved, c, fs::copy_options::recursive);
  return true;
}

const BrokenLock kBrokenLocks[] = {
    {"LockFileIsADirectory",
     [](FaultMachine& m, std::string&) {
       fs::create_directories(Queues(m) / "KELMARIS.LCK.lock");
       return true;
     },
     "Detection lock error:rc=5", "KELMARIS.LCK.lock is a directory"},
    {"LockFileIsALinkInsideTheMachine",
     [](FaultMachine& m, std::string&) {
       fs::create_directories(Queues(m));
       m.Write("elsewhere.lock", "");
       fs::create_symlink(m.Path("elsewhere.lock"), Queues(m) / "KELMARIS.LCK.lock");
       return true;
     },
     "Detection lock error:rc=5", "KELMARIS.LCK.lock is a link"},
    {"TerminationQueueLockIsADirectory",
     [](FaultMachine& m, std::string&) {
       fs::create_directories(Queues(m) / "KELMARIS.QUE.lock");
       return true;
     },
     "CreateQueue error:rc=5", "KELMARIS.QUE.lock is a directory"},
    {"QueuesFolderIsALink",
     [](FaultMachine& m, std::string&) {
       fs::create_directories(m.DriveFolder('C') / ".talven");
       fs::create_directories(m.Path("outside-queues"));
       fs::create_symlink(m.Path("outside-queues"), Queues(m));
       return true;
     },
     "Detection lock error:rc=5", "queues is a link, not a folder"},
    {"ReadOnlyBootDrive",
     [](FaultMachine& m, std::string& why) {
       const fs::path c = m.DriveFolder('C');
       if (mount(c.c_str(), c.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
           mount(nullptr, c.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
         why = std::string("cannot make a read-only mount here: ") + std::strerror(errno);
         umount2(c.c_str(), MNT_DETACH);
         return false;
       }
       Mounted().push_back(c);
       return true;
     },
     "Detection lock error:rc=5", ".talven: Read-only file system"},
    {"FullBootDrive",
     [](FaultMachine& m, std::string& why) {
       if (!MountDriveOnTmpfs(m, "size=1m,nr_inodes=64", why))
         return false;
       // Every inode taken: not even an empty folder can be made.
       for (int i = 0;; ++i) {
         const fs::path filler = m.DriveFolder('C') / ("F" + std::to_string(i));
         FILE* file = std::fopen(filler.c_str(), "w");
         if (file == nullptr)
           break;
         std::fclose(file);
       }
       return true;
     },
     "Detection lock error:rc=112", ".talven: No space left on device"},
};

class BrokenLockTest : public ::testing::TestWithParam<BrokenLock> {
 protected:
  void TearDown() override {
    for (const fs::path& mounted : Mounted())
      umount2(mounted.c_str(), MNT_DETACH);
    Mounted().clear();
  }
};

// No detection runs: the lock's log line, 65535, the reason on stderr, the start-up files and
// the script as they were, no session; `check` fails the lock with the same reason.
TEST_P(BrokenLockTest, NoDetectionRunsAndStderrSaysWhy) {
  const BrokenLock& c = GetParam();
  FaultMachine machine;
  const bool queueLock = std::string(c.logLine).starts_with("CreateQueue");
  if (!queueLock)
    machine.Write("drives/C/TALVEN/SVGATMP.BAT", kScriptBefore);
  std::string why;
  if (!c.make(machine, why))
    GTEST_SKIP() << why;

  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 65535\n")) << host.Out();
  EXPECT_TRUE(Contains(machine.HostLog("first"), c.logLine)) << machine.HostLog("first");
  EXPECT_TRUE(Contains(host.Err(), "cannot be created: ")) << host.Err();
  EXPECT_TRUE(Contains(host.Err(), c.why)) << host.Err();
  EXPECT_TRUE(machine.OriginalsInPlace());
  EXPECT_EQ(machine.Read("session-pids"), "<missing>") << "no session ran";
  if (!queueLock) {
    EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGATMP.BAT"), kScriptBefore);
  }

  HostProcess check(machine.Dir(), {"--machine", machine.Dir().string(), "check"});
  EXPECT_EQ(check.Wait(), 1) << check.Out();
  EXPECT_TRUE(Contains(check.Out(), "FAIL  detection lock: ")) << check.Out();
  EXPECT_TRUE(Contains(check.Out(), c.why)) << check.Out();
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenLockTest, ::testing::ValuesIn(kBrokenLocks),
                         [](const ::testing::TestParamInfo<BrokenLock>& info) {
                           return std::string(info.param.name);
                         });

// Without a utility the flow shows its string 1 box for the lock error too.
TEST(BrokenLockBoxTest, TheUserSeesString1) {
  FaultMachine machine;
  fs::create_directories(Queues(machine) / "KELMARIS.LCK.lock");
  HostProcess host(machine.Dir(),
                   machine.PrimaryArgs("first", "", "317 press 1\nchoose 640x480x256\n"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(machine.Read("transcript.txt"),
                       "text=\"Unable to determine hardware configuration\""))
      << machine.Read("transcript.txt");
}

// ---- the system folder itself ------------------------------------------------------------------

struct BrokenFolder {
  const char* name;
  const char* where;  // "machine" or "drive"
  bool link;          // a link out of the machine, else a regular file
};

void PrintTo(const BrokenFolder& c, std::ostream* os) {
  *os << c.name;
}

class BrokenSystemFolderTest : public ::testing::TestWithParam<BrokenFolder> {};

// A .talven that is a link (out of the machine) or a file refuses the machine when it is
// read: nothing is created where it points, and the message names it.
TEST_P(BrokenSystemFolderTest, TheMachineIsRefused) {
  const BrokenFolder& c = GetParam();
  FaultMachine machine;
  testsupport::TempDir outside{"kelmaris-outside"};
  const fs::path folder =
      (std::string(c.where) == "machine" ? machine.Dir() : machine.DriveFolder('C')) / ".talven";
  fs::remove_all(folder);
  if (c.link)
    fs::create_directory_symlink(outside.Path(), folder);
  else
    machine.Write(folder.lexically_relative(machine.Dir()), "not a folder");
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 2) << host.Err();
  EXPECT_TRUE(Contains(host.Err(), folder.string() + (c.link ? " is a link" : " is not a folder")))
      << host.Err();
  EXPECT_TRUE(fs::is_empty(outside.Path())) << "nothing made where the link points";
  EXPECT_TRUE(machine.OriginalsInPlace());
  HostProcess check(machine.Dir(), {"--machine", machine.Dir().string(), "check"});
  EXPECT_EQ(check.Wait(), 1);
  EXPECT_TRUE(Contains(check.Out(), "FAIL  machine.toml: ")) << check.Out();
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenSystemFolderTest,
                         ::testing::Values(BrokenFolder{"MachineLink", "machine", true},
                                           BrokenFolder{"MachineFile", "machine", false},
                                           BrokenFolder{"DriveLink", "drive", true},
                                           BrokenFolder{"DriveFile", "drive", false}),
                         [](const ::testing::TestParamInfo<BrokenFolder>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fault_test
