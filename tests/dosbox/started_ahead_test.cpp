// A DOSBox started ahead of its session (talven::DosboxPreparation): the next session on
// the machine runs in it, sees the drives and the machine's clock as they are at its start
// and not as they were when DOSBox started, passes the same checks, and a DOSBox that no
// session took leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "dosbox_machine.h"
#include "platform/os_services.h"
#include "system/os/clock.h"
#include "tests/support/dos_clock.h"
#include "tests/support/machine_toml.h"

namespace {

namespace fs = std::filesystem;
using dosbox_test::DosboxMachine;
using dosbox_test::MachineOptions;
using dosbox_test::SessionOutcome;
using std::chrono::seconds;

// TMPDIR set to a folder of the test's own while it lives, so that the scratch
// directories of the DOSBoxes it starts can be looked at.
class PrivateTmpdir {
 public:
  explicit PrivateTmpdir(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    if (const char* old = getenv("TMPDIR"))
      old_ = old;
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~PrivateTmpdir() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  PrivateTmpdir(const PrivateTmpdir&) = delete;
  PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;
  const fs::path& Folder() const { return folder_; }

 private:
  fs::path folder_;
  std::optional<std::string> old_;
};

class StartedAhead : public ::testing::Test {
 protected:
  void SetUp() override { dosbox_test::MakeHeadless(); }

  // A machine whose current directory on C: is C:\WORK, so that DOSBox reads the folder
  // C:\ while it starts (to find WORK in it), selected for the process (a preparation is
  // for the machine of the process).
  std::unique_ptr<DosboxMachine> Boot(const std::string& clockStart = "2031-05-06T07:08:09") {
    MachineOptions options;
    options.currentDirs = {{'C', "WORK"}};
    auto machine = std::make_unique<DosboxMachine>(options);
    machine->UseVirtualClock(clockStart);
    machine->WriteOnDrive("C:\\GONE.TXT", "removed once DOSBox has started\r\n");
    machine->WriteOnDrive("C:\\OLD.TXT", "there all along\r\n");
    talven::SelectMachine(machine->Dir());
    return machine;
  }
};

// The session runs in the DOSBox started ahead, and a listing made in it shows the files
// as they are at the session's start: one made and one removed after DOSBox had read the
// folder.
TEST_F(StartedAhead, NextSessionRunsInItAndSeesTheDrivesAsTheyAreThen) {
  auto machine = Boot();
  talven::DosboxPreparation prepared;
  ASSERT_NE(prepared.ProcessId(), 0u);
  ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
  fs::remove(machine->DriveFolder('C') / "GONE.TXT");
  machine->WriteOnDrive("C:\\NEW.TXT", "made after DOSBox started\r\n");
  machine->WriteOnDrive("C:\\WORK\\SEE.BAT", "@ECHO OFF\r\nDIR C:\\ >C:\\WORK\\SEEN.TXT\r\n");
  const SessionOutcome outcome = machine->Run("C:\\WORK\\SEE.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_EQ(outcome.processId, prepared.ProcessId());
  EXPECT_TRUE(prepared.Taken());
  const std::string seen = machine->ReadOnDrive("C:\\WORK\\SEEN.TXT");
  EXPECT_NE(seen.find("NEW      TXT"), std::string::npos) << seen;
  EXPECT_NE(seen.find("OLD      TXT"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("GONE"), std::string::npos) << seen;
}

// The session's clock is the machine's at the session's start: five seconds of the
// machine's virtual clock pass between DOSBox's start and the session's, and a DOS program
// of the session reads them on its own clock.
TEST_F(StartedAhead, SessionStartsWithTheMachinesClockOfItsStart) {
  auto machine = Boot("2031-05-06T07:08:09");
  machine->WriteOnDrive("C:\\NOW.COM", testsupport::DosClockProgram());
  talven::DosboxPreparation prepared;
  ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
  talven::MachineSleep(5000);
  const SessionOutcome outcome = machine->Run("C:\\NOW.COM >C:\\NOW.DAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.processId, prepared.ProcessId());
  const std::optional<testsupport::DosClock> clock =
      testsupport::ReadDosClock(machine->ReadOnDrive("C:\\NOW.DAT"));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->year, 2031);
  EXPECT_EQ(clock->month, 5);
  EXPECT_EQ(clock->day, 6);
  // 07:08:14, and at most a few ticks of the BIOS timer since (on a loaded machine the
  // session's first lines may take a while).
  const int64_t released = ((7 * 60 + 8) * 60 + 14) * 100;
  EXPECT_GE(clock->TimeOfDay(), released) << clock->Text();
  EXPECT_LT(clock->TimeOfDay(), released + 500) << clock->Text();
}

// A session started without a DOSBox ahead has the machine's clock too.
TEST_F(StartedAhead, SessionWithoutOneAheadHasTheMachinesClockToo) {
  auto machine = Boot("2030-12-31T23:59:50");
  machine->WriteOnDrive("C:\\NOW.COM", testsupport::DosClockProgram());
  const SessionOutcome outcome = machine->Run("C:\\NOW.COM >C:\\NOW.DAT");
  ASSERT_EQ(outcome.start, 0u);
  const std::optional<testsupport::DosClock> clock =
      testsupport::ReadDosClock(machine->ReadOnDrive("C:\\NOW.DAT"));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->Text().substr(0, 19), "2030-12-31 23:59:50") << clock->Text();
}

// A DOSBox that no session took ends with the preparation: its process is gone (and
// reaped) and its scratch directory removed.
TEST_F(StartedAhead, UnusedOneEndsWithThePreparation) {
  auto machine = Boot();
  const PrivateTmpdir tmp(machine->Dir() / "tmp");
  pid_t pid = 0;
  {
    talven::DosboxPreparation prepared;
    pid = static_cast<pid_t>(prepared.ProcessId());
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
    EXPECT_FALSE(fs::is_empty(tmp.Folder()));
  }
  EXPECT_NE(kill(pid, 0), 0) << "DOSBox " << pid << " still there";
  std::string left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp.Folder()))
    left += " " + entry.path().lexically_relative(tmp.Folder()).string();
  EXPECT_EQ(left, "");
}

// A DOSBox that no session took never passes its gate: it has ended, and its scratch
// directory is gone, before the gate opens. The stand-in's reader of the gate runs in a
// session of its own, so that it outlives the kill, and notes whether the gate opened while
// the scratch directory was still there (where the shell would go on to write the session's
// files). Without a sandbox, whose process namespace would end the reader with DOSBox.
TEST_F(StartedAhead, UnusedOneNeverPassesItsGate) {
  auto machine = Boot();
  const PrivateTmpdir tmp(machine->Dir() / "tmp");
  const fs::path passed = machine->Dir() / "PASSED";
  const fs::path done = machine->Dir() / "DONE";
  const fs::path fake = machine->Dir() / "fake-dosbox.sh";
  // The marker comes from the reader once it runs in its own session: the preparation
  // may end the moment the marker is there.
  std::ofstream(fake) << "#!/bin/sh\n"
                         "setsid sh -c 'echo ready > io/READY.TXT; cat io/GATE >/dev/null; "
                         "if [ -d io ]; then touch \""
                      << passed.string() << "\"; fi; touch \"" << done.string()
                      << "\"' </dev/null >/dev/null 2>&1 &\n"
                         "exec sleep 600\n";
  fs::permissions(fake, fs::perms::owner_all);
  machine->SetToml("session", "dosbox", testsupport::TomlLiteral(fake.string()));
  machine->SetToml("session", "sandbox", "\"none\"");
  talven::SelectMachine(machine->Dir());
  {
    talven::DosboxPreparation prepared;
    ASSERT_NE(prepared.ProcessId(), 0u);
    ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
  }
  // The reader ends once the gate has opened, which the preparation's end did.
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(done)) << "the gate's reader did not end";
  EXPECT_FALSE(fs::exists(passed)) << "the gate opened before DOSBox had ended";
  EXPECT_TRUE(fs::is_empty(tmp.Folder()));
}

// Nothing is started ahead where DOSBox would show a window from its start, on the command
// backend, or for a machine whose session would be refused.
TEST_F(StartedAhead, NothingIsStartedWhereNoSessionCouldUseIt) {
  auto machine = Boot();
  const PrivateTmpdir tmp(machine->Dir() / "tmp");
  setenv("DISPLAY", ":97", 1);
  EXPECT_EQ(talven::DosboxPreparation().ProcessId(), 0u);
  dosbox_test::MakeHeadless();

  fs::create_directory_symlink("/", machine->DriveFolder('C') / "OUT");
  EXPECT_EQ(talven::DosboxPreparation().ProcessId(), 0u);
  fs::remove(machine->DriveFolder('C') / "OUT");

  machine->SetToml("session", "backend", "\"command\"");
  machine->SetToml("session", "command", testsupport::TomlLiteral("/bin/true"));
  talven::SelectMachine(machine->Dir());
  EXPECT_EQ(talven::DosboxPreparation().ProcessId(), 0u);
  EXPECT_TRUE(fs::is_empty(tmp.Folder()));
}

// A link made on a drive after DOSBox was started ahead is found at the session's start:
// the session is refused as any would be, and nothing of it runs.
TEST_F(StartedAhead, LinkMadeAfterItsStartRefusesTheSession) {
  auto machine = Boot();
  talven::DosboxPreparation prepared;
  ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
  fs::create_directory_symlink("/", machine->DriveFolder('C') / "OUT");
  machine->WriteOnDrive("C:\\RAN.BAT", "@ECHO OFF\r\nECHO ran >C:\\RAN.TXT\r\n");
  EXPECT_EQ(machine->Run("C:\\RAN.BAT").start, TV_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(prepared.Taken());
  EXPECT_FALSE(machine->ExistsOnDrive("C:\\RAN.TXT"));
}

// A drive folder removed and made anew after the start ahead is another folder: the
// session gets a DOSBox of its own, which sees the new folder's files.
TEST_F(StartedAhead, DriveFolderMadeAnewGetsADosboxOfItsOwn) {
  auto machine = Boot();
  talven::DosboxPreparation prepared;
  ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
  const fs::path c = machine->DriveFolder('C');
  fs::rename(c, machine->Dir() / "old-C");
  fs::create_directories(c / "WORK");
  machine->WriteOnDrive("C:\\MADE.BAT", "@ECHO OFF\r\nECHO made >C:\\SEEN.TXT\r\n");
  const SessionOutcome outcome = machine->Run("C:\\MADE.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_NE(outcome.processId, prepared.ProcessId());
  EXPECT_FALSE(prepared.Taken());
  EXPECT_EQ(machine->ReadOnDrive("C:\\SEEN.TXT"), "made\r\n");
}

// A session on another machine (other drives) gets a DOSBox of its own; the one started
// ahead stays for its machine.
TEST_F(StartedAhead, SessionOfAnotherMachineGetsItsOwnDosbox) {
  auto machine = Boot();
  talven::DosboxPreparation prepared;
  ASSERT_TRUE(prepared.WaitUntilReady(seconds(30)));
  DosboxMachine other;
  other.WriteOnDrive("C:\\X.BAT", "@ECHO OFF\r\n");
  const SessionOutcome outcome = other.Run("C:\\X.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_NE(outcome.processId, prepared.ProcessId());
  EXPECT_FALSE(prepared.Taken());
  EXPECT_TRUE(prepared.WaitUntilReady(seconds(1)));
}

}  // namespace
