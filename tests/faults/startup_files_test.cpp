// The start-up files across everything that can end an installation badly, through the real
// kelmaris-host on copies of the sample machine (command session backend): the host killed
// by each signal at each stage of the session, the session itself killed, two hosts at once,
// full disks at the script write, the save and the put-back, and a utility command that
// would add lines of its own to the detection script. After each, the user's CONFIG.SYS and
// AUTOEXEC.BAT are back byte for byte, at the latest after the next install.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/faults/fault_machine.h"

namespace fault_test {
namespace {

const char kRestoredConfig[] =
    "Restored C:\\CONFIG.SYS from C:\\TALVEN\\CONFIG.DSP, left there by an interrupted "
    "installation";
const char kRestoredAutoexec[] =
    "Restored C:\\AUTOEXEC.BAT from C:\\TALVEN\\AUTOEXEC.DSP, left there by an interrupted "
    "installation";

// The next install on the machine, with the utility and nothing held: it succeeds.
void NextInstallSucceeds(FaultMachine& machine, const std::string& name) {
  machine.HoldAt("");
  HostProcess next(machine.Dir(), machine.PrimaryArgs(name));
  EXPECT_EQ(next.Wait(), 0) << next.Out() << next.Err();
  EXPECT_TRUE(Contains(next.Out(), "result 0\n")) << next.Out();
}

// ---- the host killed while its session runs ------------------------------------------------

struct KillCase {
  int signal;
  const char* stage;
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << sigabbrev_np(c.signal) << " at " << c.stage;
}

std::string KillCaseName(const ::testing::TestParamInfo<KillCase>& info) {
  return std::string(sigabbrev_np(info.param.signal)) + "_" + info.param.stage;
}

class HostKilledTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(HostKilledTest, SessionEndsWithItAndTheNextInstallPutsTheOriginalsBack) {
  const KillCase& c = GetParam();
  FaultMachine machine;
  const bool changed = std::string(c.stage) == "changed";
  // After changing the files, the utility leaves a program of its own running.
  if (changed)
    machine.Write("session-extra.sh", "sleep 120 &\nprintf '%s' \"$!\" > \"$m/session-child\"\n");
  machine.HoldAt(c.stage);
  testsupport::TempDir temp{"kelmaris-tmpdir"};
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"), {"TMPDIR=" + temp.Path().string()});
  std::optional<pid_t> session = machine.WaitForHold(c.stage);
  ASSERT_TRUE(session) << host.Err();
  std::optional<pid_t> janitor = JanitorOf(host.Pid());
  ASSERT_TRUE(janitor);
  ASSERT_EQ(LeftIn(temp.Path(), "talven-session-").size(), 1u) << "the session's result file";
  if (changed) {
    ASSERT_NE(machine.Read("drives/C/CONFIG.SYS"), machine.ConfigSys()) << "the utility ran";
  }
  host.Signal(c.signal);
  EXPECT_NE(host.Wait(), 0);
  // No session, nor anything it started, goes on changing the files after its host is gone.
  EXPECT_TRUE(ProcessEnds(*session, 30)) << "session " << *session << " outlived its host";
  // Nor its result file in the temporary folder.
  EXPECT_TRUE(ProcessEnds(*janitor, 30));
  EXPECT_EQ(LeftIn(temp.Path(), "talven-session-"), std::vector<std::string>{});
  if (changed) {
    const pid_t child = static_cast<pid_t>(std::stol(machine.Read("session-child")));
    EXPECT_TRUE(ProcessEnds(child, 30)) << "the session's program " << child << " outlived it";
    fs::remove(machine.Dir() / "session-extra.sh");
  }
  // The record says where the originals are.
  EXPECT_TRUE(machine.RecordOf(host.Pid(), "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
  EXPECT_EQ(machine.Read("drives/C/TALVEN/CONFIG.DSP"), machine.ConfigSys());

  NextInstallSucceeds(machine, "second");
  EXPECT_TRUE(machine.OriginalsInPlace());
  const std::string log = machine.HostLog("second");
  EXPECT_TRUE(Contains(log, kRestoredConfig)) << log;
  EXPECT_TRUE(Contains(log, kRestoredAutoexec)) << log;
}

INSTANTIATE_TEST_SUITE_P(Faults, HostKilledTest,
                         ::testing::Values(KillCase{SIGKILL, "saved"}, KillCase{SIGKILL, "changed"},
                                           KillCase{SIGTERM, "saved"}, KillCase{SIGTERM, "changed"},
                                           KillCase{SIGHUP, "changed"},
                                           KillCase{SIGINT, "changed"}),
                         KillCaseName);

// ---- what runs leave in the temporary folder -----------------------------------------------

// The janitor killed before its host: the session's result file stays, since neither can
// remove it. The next run that makes a temporary file of its own removes it, as it removes
// every leftover of a process that has ended, and nothing else: not a running process's,
// not one kept on purpose (no owner in its name), not a link.
TEST(LeftoversTest, TheNextRunRemovesWhatEndedRunsLeft) {
  FaultMachine machine;
  testsupport::TempDir temp{"kelmaris-tmpdir"};
  const fs::path tmp = temp.Path();
  machine.HoldAt("saved");
  {
    HostProcess host(machine.Dir(), machine.PrimaryArgs("first"), {"TMPDIR=" + tmp.string()});
    ASSERT_TRUE(machine.WaitForHold("saved")) << host.Err();
    std::optional<pid_t> janitor = JanitorOf(host.Pid());
    ASSERT_TRUE(janitor);
    kill(*janitor, SIGKILL);
    ASSERT_TRUE(ProcessEnds(*janitor, 30));
    host.Signal(SIGKILL);
    host.Wait();
  }
  ASSERT_EQ(LeftIn(tmp, "talven-session-").size(), 1u) << "left by the killed host";

  // An ended process's names, and others that must stay.
  pid_t ended = fork();
  if (ended == 0) {
    pause();
    _exit(0);
  }
  const std::string endedOwner = std::to_string(ended) + "." + StartTimeOf(ended) + "-";
  kill(ended, SIGKILL);
  waitpid(ended, nullptr, 0);
  const std::string liveOwner = std::to_string(getpid()) + "." + StartTimeOf(getpid()) + "-";
  testsupport::TempDir outside{"kelmaris-outside"};
  testsupport::WriteFile(outside.Path() / "keep.txt", "kept");
  fs::create_directories(tmp / ("talven-dosbox-" + endedOwner + "aB3dE9") / "io");
  fs::create_directories(tmp / ("kelmaris-demo-" + endedOwner + "x1y2z3") / "drives");
  fs::create_directories(tmp / ("talven-dosbox-" + liveOwner + "qwerty"));
  fs::create_directories(tmp / "talven-dosbox-KEPT01");
  fs::create_directory_symlink(outside.Path(), tmp / ("talven-dosbox-" + endedOwner + "link01"));

  machine.HoldAt("");
  HostProcess next(machine.Dir(), machine.PrimaryArgs("second"), {"TMPDIR=" + tmp.string()});
  EXPECT_EQ(next.Wait(), 0) << next.Err();
  EXPECT_EQ(LeftIn(tmp, "talven-session-"), std::vector<std::string>{});
  EXPECT_EQ(LeftIn(tmp, "kelmaris-demo-"), std::vector<std::string>{});
  std::vector<std::string> dosbox = LeftIn(tmp, "talven-dosbox-");
  std::sort(dosbox.begin(), dosbox.end());
  std::vector<std::string> staying = {"talven-dosbox-" + endedOwner + "link01",
                                      "talven-dosbox-" + liveOwner + "qwerty",
                                      "talven-dosbox-KEPT01"};
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(dosbox, staying);
  EXPECT_EQ(testsupport::ReadFile(outside.Path() / "keep.txt"), "kept");
}

// ---- the session killed (DOSBox dying under the utility) -------------------------------------

class SessionKilledTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SessionKilledTest, TheHostPutsTheOriginalsBackAtOnce) {
  FaultMachine machine;
  machine.HoldAt(GetParam());
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  std::optional<pid_t> session = machine.WaitForHold(GetParam());
  ASSERT_TRUE(session) << host.Err();
  kill(*session, SIGKILL);
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 65535\n")) << host.Out();
  // Killed by signal 9: 256 + 9, which no exit status can be.
  EXPECT_TRUE(Contains(machine.HostLog("first"), "SVGA.EXE error:rc=265"))
      << machine.HostLog("first");
  EXPECT_TRUE(machine.OriginalsInPlace());
  NextInstallSucceeds(machine, "second");
  EXPECT_TRUE(machine.OriginalsInPlace());
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionKilledTest, ::testing::Values("saved", "changed"));

// ---- two hosts at once ----------------------------------------------------------------------

// The second host starts while the first one's session has changed the files: it fails at
// once with a log line, touching nothing; the first one then finishes and puts the
// originals back. The second host's box is the one its branch shows for a failed
// detection: none with a utility command or a requested mode (nobody may be there to
// answer it), string 1 after dialog 317. The copies of a requested mode and a utility
// command are the machine's, so on the road of dialog 317 the first host has taken the
// utility there too.
const char kUtility[] = "C:\\UTIL\\MONSEL.EXE /T:3";
const char kUtilityIn316[] =
    "317 check 530\n317 press 1\n316 type C:\\UTIL\\MONSEL.EXE /T:3\n316 press 1\n"
    "choose 640x480x256\n";

struct SecondHostCase {
  const char* what;
  std::string firstUtility;
  std::string firstAnswers;
  std::vector<std::string> extraArgs;
  std::string utility;
  std::string answers;
  bool box;
};

void PrintTo(const SecondHostCase& c, std::ostream* os) {
  *os << c.what;
}

class SecondHostTest : public ::testing::TestWithParam<SecondHostCase> {};

TEST_P(SecondHostTest, FailsCleanlyWhileTheFirstOnesSessionRuns) {
  const SecondHostCase& c = GetParam();
  FaultMachine machine;
  machine.HoldAt("changed");
  HostProcess first(machine.Dir(), machine.PrimaryArgs("first", c.firstUtility, c.firstAnswers));
  ASSERT_TRUE(machine.WaitForHold("changed")) << first.Err();
  const std::string changedConfig = machine.Read("drives/C/CONFIG.SYS");
  const std::string script = machine.Read("drives/C/TALVEN/SVGATMP.BAT");

  std::vector<std::string> args = machine.PrimaryArgs("second", c.utility, c.answers);
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  HostProcess second(machine.Dir(), args);
  EXPECT_EQ(second.Wait(), 1) << second.Err();
  EXPECT_TRUE(Contains(second.Out(), "result 65535\n")) << second.Out();
  const std::string log = machine.HostLog("second");
  const std::string boxLine = " 03/07/2026  14:05:09 Unable to determine hardware configuration\n";
  EXPECT_EQ(log, " 03/07/2026  14:05:09 Detection lock error:rc=332\n" + (c.box ? boxLine : ""));
  EXPECT_EQ(Contains(machine.Read("transcript.txt"), "msgbox id=402"), c.box);
  // Nothing of the first one's detection was touched: its script, its copies, its record.
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGATMP.BAT"), script);
  EXPECT_EQ(machine.Read("drives/C/CONFIG.SYS"), changedConfig);
  EXPECT_EQ(machine.Read("drives/C/TALVEN/CONFIG.DSP"), machine.ConfigSys());

  machine.Release();
  EXPECT_EQ(first.Wait(), 0) << first.Err();
  EXPECT_TRUE(machine.OriginalsInPlace());
  EXPECT_EQ(machine.HostLog("first"), "") << "nothing went wrong for the first one";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SecondHostTest,
    ::testing::Values(
        SecondHostCase{"UtilityCommand", kUtility, "", {}, "C:\\UTIL\\MONSEL.EXE /T:9", "", false},
        SecondHostCase{"RequestedMode", kUtility, "", {"--mode", "640x480x256"}, "", "", false},
        SecondHostCase{
            "Dialog317", "", kUtilityIn316, {}, "", "317 check 529\n317 press 1\n", true}),
    [](const ::testing::TestParamInfo<SecondHostCase>& info) { return info.param.what; });

// Both started together: whichever gets the lock runs its session, the other fails cleanly
// (or, should the first have finished before it asked, runs after it). Either way the
// originals are in place.
TEST(TwoHostsTest, StartedTogetherTheOriginalsStay) {
  FaultMachine machine;
  machine.HoldAt("changed");
  HostProcess a(machine.Dir(), machine.PrimaryArgs("a"));
  HostProcess b(machine.Dir(), machine.PrimaryArgs("b"));
  std::optional<pid_t> session = machine.WaitForHold("changed");
  ASSERT_TRUE(session);
  // The holding session's parent is the host that got the lock; the other one cannot get
  // further than the lock while it is held, so it ends.
  const bool aHolds = ParentOf(*session) == a.Pid();
  HostProcess& other = aHolds ? b : a;
  HostProcess& holder = aHolds ? a : b;
  const int otherStatus = other.Wait();
  machine.Release();
  EXPECT_EQ(holder.Wait(), 0) << holder.Err();
  EXPECT_EQ(otherStatus, 1) << other.Err();
  EXPECT_TRUE(Contains(machine.HostLog(aHolds ? "b" : "a"), "Detection lock error:rc=332"));
  EXPECT_TRUE(machine.OriginalsInPlace());
}

// ---- a utility command with a line break -------------------------------------------------------

// An existing program with a line break in its arguments: string 1, no session, nothing
// changed.
TEST(UtilityCommandTest, LineBreakIsRefusedWithString1AndNoSessionRuns) {
  for (const char* command :
       {"C:\\UTIL\\MONSEL.EXE /T:3\r\nMOUNT E /", "C:\\UTIL\\MONSEL.EXE /T:3\nDEL C:\\CONFIG.SYS",
        "C:\\UTIL\\MONSEL.EXE /T:3\x1a"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(command)));
    FaultMachine machine;
    HostProcess host(machine.Dir(), machine.PrimaryArgs("first", command));
    EXPECT_EQ(host.Wait(), 1) << host.Err();
    EXPECT_TRUE(Contains(host.Out(), "result 65535\n")) << host.Out();
    EXPECT_TRUE(Contains(machine.HostLog("first"), "Unable to determine hardware configuration"))
        << machine.HostLog("first");
    EXPECT_EQ(machine.Read("session-pids"), "<missing>") << "no session ran";
    EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGATMP.BAT"), "<missing>");
    EXPECT_TRUE(machine.OriginalsInPlace());
  }
}

// A line break inside the program part makes a program that does not exist: silent, no
// session, and the install goes on with the mode data at hand (here none: string 0).
TEST(UtilityCommandTest, LineBreakInTheProgramPartIsAMissingProgram) {
  FaultMachine machine;
  HostProcess host(machine.Dir(),
                   machine.PrimaryArgs("first", "C:\\UTIL\\MONSEL.EXE\r\nMOUNT E /"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_EQ(machine.HostLog("first"),
            " 03/07/2026  14:05:09 The current hardware configuration does not support SVGA\n");
  EXPECT_EQ(machine.Read("session-pids"), "<missing>") << "no session ran";
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGATMP.BAT"), "<missing>");
  EXPECT_TRUE(machine.OriginalsInPlace());
}

// A tab between DOS arguments is an ordinary separator: the detection runs with the
// command as written.
TEST(UtilityCommandTest, TabInTheArgumentsRunsTheDetection) {
  FaultMachine machine;
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first", "C:\\UTIL\\MONSEL.EXE /X\tY"));
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "result 0\n")) << host.Out();
  EXPECT_EQ(machine.HostLog("first"), "");
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGATMP.BAT"),
            "C:\\UTIL\\MONSEL.EXE /X\tY\r\nC:\\TALVEN\\SVGA.EXE ON");
  EXPECT_NE(machine.Read("session-pids"), "<missing>");
  EXPECT_TRUE(machine.OriginalsInPlace());
}

// ---- full disks ---------------------------------------------------------------------------------

// Drive C: of the machine on a small tmpfs of its own, when this process may mount one.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path c = machine_.Dir() / "drives" / "C";
    const fs::path saved = machine_.Dir() / "C-contents";
    fs::rename(c, saved);
    fs::create_directory(c);
    if (mount("tmpfs", c.c_str(), "tmpfs", 0, "size=256k") != 0) {
      fs::remove(c);
      fs::rename(saved, c);
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    mounted_ = c;
    fs::copy(saved, c, fs::copy_options::recursive);
  }
  void TearDown() override {
    if (!mounted_.empty())
      umount2(mounted_.c_str(), MNT_DETACH);
  }

  // Fills the drive until only pages pages are free.
  void LeaveFree(unsigned pages) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs(mounted_.c_str(), &fs), 0);
    const unsigned long long free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    const unsigned long long keep = static_cast<unsigned long long>(pages) * fs.f_frsize;
    ASSERT_GT(free, keep);
    machine_.Write("drives/C/FILLER", std::string(free - keep, 'x'));
    ASSERT_EQ(statvfs(mounted_.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, pages);
  }

  FaultMachine machine_;
  fs::path mounted_;
};

// No room for the script: string 1, no session, nothing changed.
TEST_F(FullDiskTest, AtTheScriptWrite) {
  LeaveFree(0);
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(machine_.HostLog("first"), "Unable to determine hardware configuration"));
  EXPECT_EQ(machine_.Read("session-pids"), "<missing>");
  EXPECT_TRUE(machine_.OriginalsInPlace());
}

// Room for the script but not for the copies: the detection stops before the session, so
// the utility never changes a file whose original is nowhere else.
TEST_F(FullDiskTest, AtTheSave) {
  LeaveFree(1);
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(machine_.HostLog("first"),
                       "Save error:rc=112, C:\\CONFIG.SYS not saved to "
                       "C:\\TALVEN\\CONFIG.DSP"))
      << machine_.HostLog("first");
  EXPECT_EQ(machine_.Read("session-pids"), "<missing>");
  EXPECT_TRUE(machine_.OriginalsInPlace());
}

// The utility empties both start-up files and fills the disk: neither can be put back. The
// copies are kept and named in the log, the host's closing line says so and where they are,
// and it exits nonzero, whatever the install itself became. The next install, with room
// again, puts them back before it saves anything.
TEST_F(FullDiskTest, AtThePutBack) {
  machine_.Write("session-extra.sh",
                 ": > \"$c/CONFIG.SYS\"\n"
                 ": > \"$c/AUTOEXEC.BAT\"\n"
                 "cat /dev/zero > \"$c/FILLER\" 2>/dev/null\n");
  HostProcess host(machine_.Dir(), machine_.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  const std::string log = machine_.HostLog("first");
  EXPECT_TRUE(Contains(log, "C:\\CONFIG.SYS not restored, copy kept in C:\\TALVEN\\CONFIG.DSP"))
      << log;
  EXPECT_TRUE(Contains(host.Err(),
                       "kelmaris-host: failed: the start-up files could not be put back (disk "
                       "full); the copies are kept in C:\\TALVEN\\CONFIG.DSP and "
                       "C:\\TALVEN\\AUTOEXEC.DSP; the next install puts them back\n"))
      << host.Err();
  // The files as the utility left them, the originals whole in their copies.
  EXPECT_EQ(machine_.Read("drives/C/CONFIG.SYS"), "");
  EXPECT_EQ(machine_.Read("drives/C/TALVEN/CONFIG.DSP"), machine_.ConfigSys());
  EXPECT_EQ(machine_.Read("drives/C/TALVEN/AUTOEXEC.DSP"), machine_.AutoexecBat());
  EXPECT_TRUE(machine_.RecordOf(host.Pid(), "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
  EXPECT_EQ(LeftIn(machine_.OnC("TALVEN"), ".talven-copy"), std::vector<std::string>{})
      << "no half copy left beside the files";

  fs::remove(machine_.OnC("FILLER"));
  fs::remove(machine_.Dir() / "session-extra.sh");
  NextInstallSucceeds(machine_, "second");
  EXPECT_TRUE(machine_.OriginalsInPlace());
  EXPECT_TRUE(Contains(machine_.HostLog("second"), kRestoredConfig)) << machine_.HostLog("second");
}

// The installation log on the drive that fills up: its lines cannot all be written, and the
// host says so on stderr instead of pointing at a log that lacks them.
TEST_F(FullDiskTest, TheLogThatCannotBeWrittenIsReported) {
  machine_.Write("session-extra.sh", "cat /dev/zero > \"$c/FILLER\" 2>/dev/null\n");
  std::vector<std::string> args = machine_.PrimaryArgs("first");
  const auto log = std::find(args.begin(), args.end(), "--log");
  ASSERT_NE(log, args.end());
  *(log + 1) = machine_.OnC("INSTALL.LOG").string();
  HostProcess host(machine_.Dir(), args);
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(host.Err(),
                       "INSTALL.LOG: writing the installation log failed (No space "
                       "left on device): its lines are only in the progress above"))
      << host.Err();
  EXPECT_FALSE(Contains(host.Err(), "see the installation log")) << host.Err();
}

}  // namespace
}  // namespace fault_test
