// The Hardware Determination dialog and its detection thread, run as the install sequence
// runs them: dialog 315 through RunModalDialog on a temporary machine with the script front
// end, the virtual clock and the "command" session backend, whose session program is a
// small shell script standing in for the DOS session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "detect/detection_session.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "platform/window_services.h"
#include "system/os/queues.h"
#include "system/os/threads.h"
#include "tests/detect/detect_machine.h"
#include "ui/resource_ids.h"

namespace {

using detect_test::DetectMachine;
using detect_test::MachineOptions;
using detect_test::TestMachine;

const char kConfigSys[] = "C:\\CONFIG.SYS";
const char kAutoexec[] = "C:\\AUTOEXEC.BAT";
const char kConfigCopy[] = "C:\\TALVEN\\CONFIG.DSP";
const char kAutoexecCopy[] = "C:\\TALVEN\\AUTOEXEC.DSP";
const char kPreferredInterpreter[] = "C:\\TALVEN\\MDOS\\COMMAND.COM";

const std::string kConfigText = "DEVICE=C:\\TALVEN\\HIMEM.SYS\r\nFILES=40\r\n";
const std::string kAutoexecText = "@ECHO OFF\r\nPATH C:\\TALVEN;C:\\DOS\r\n";
// Copies left on disk by an earlier run that did not finish.
const std::string kStaleCopyText = "STALE COPY\r\n";

// ---- the host's log, as the thread writes it ------------------------------------------

std::mutex logMutex;
std::vector<std::string> logCalls;  // every LogText call: stamp, text, stamp, text, ...

uint32_t CaptureLogText(const char* text) {
  std::lock_guard lock(logMutex);
  logCalls.emplace_back(text);
  return 0;
}

// The texts of the log entries, without their time stamps.
std::vector<std::string> LogTexts() {
  std::lock_guard lock(logMutex);
  std::vector<std::string> texts;
  for (size_t i = 1; i < logCalls.size(); i += 2)
    texts.push_back(logCalls[i]);
  return texts;
}

// ---- the stand-in for the DOS session ---------------------------------------------------

const char kModeData[] = "C:\\TALVEN\\SVGADATA.PMI";
const char kKeptModeData[] = "C:\\TALVEN\\SVGADATA.OLD";
const std::string kModeDataText = "Graphics Mode: 640x480x256.\r\n";
// The mode data file of an earlier run, on disk before every detection.
const std::string kOlderModeDataText = "Graphics Mode: 1024x768x256.\r\n";
const char kRecord[] = "C:\\TALVEN\\STARTUP.DSP";

// The owner line of a record written by the process with identity.
std::string OwnerLine(const TvProcessIdentity& identity) {
  const unsigned long long started =
      (static_cast<unsigned long long>(identity.startTimeHigh) << 32) | identity.startTimeLow;
  return "OWNER " + std::to_string(identity.processId) + " " + std::to_string(started) + " " +
         identity.bootId + "\r\n";
}

// The record as this process writes it: its owner line (this process), then the lines.
std::string OwnRecord(const std::string& lines) {
  TvProcessIdentity self{};
  EXPECT_EQ(QueryProcessIdentity(0, &self), 0u);
  return OwnerLine(self) + lines;
}

// Shell lines of a session that records how it was started, lets the "utility" change both
// start-up files, writes the mode data file as the SVGA tool does (unless told not to) and
// ends with resultCode.
std::string SessionScript(const std::string& resultCode, bool changesStartupFiles = true,
                          bool writesModeData = true) {
  std::string body =
      "printf '%s\\n%s\\n' \"$TALVEN_SESSION_PROGRAM\" \"$TALVEN_SESSION_INPUTS\" "
      "> \"$MACHINE/session-started.txt\"\n";
  if (writesModeData)
    body += "printf 'Graphics Mode: 640x480x256.\\r\\n' > \"$BOOT/TALVEN/SVGADATA.PMI\"\n";
  if (changesStartupFiles) {
    body +=
        "printf 'DEVICE=C:\\\\UTIL\\\\MONITOR.SYS\\r\\n' > \"$BOOT/CONFIG.SYS\"\n"
        "printf 'C:\\\\UTIL\\\\MONSET.EXE\\r\\n' >> \"$BOOT/AUTOEXEC.BAT\"\n";
  }
  body += "printf '%s' '" + resultCode + "' > \"$TALVEN_SESSION_RESULT\"\n";
  return body;
}

class DetectionSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(logMutex);
    logCalls.clear();
  }
  void TearDown() override { Process.LogText = nullptr; }

  // A machine with the preferred interpreter, the detection script, both start-up files
  // and stale copies of them; the module state as freshly loaded.
  void Boot(const MachineOptions& options, bool preferredInterpreter = true) {
    bootDrive_ = options.bootDrive;
    machine_ = std::make_unique<TestMachine>(DetectMachine(options));
    if (preferredInterpreter)
      machine_->WriteOnDrive(OnBoot(kPreferredInterpreter), "MZ interpreter");
    machine_->WriteOnDrive(OnBoot("C:\\TALVEN\\SVGATMP.BAT"), "C:\\TALVEN\\SVGA.EXE ON INIT");
    machine_->WriteOnDrive(OnBoot(kConfigSys), kConfigText);
    machine_->WriteOnDrive(OnBoot(kAutoexec), kAutoexecText);
    machine_->WriteOnDrive(OnBoot(kConfigCopy), kStaleCopyText);
    machine_->WriteOnDrive(OnBoot(kAutoexecCopy), kStaleCopyText);
    machine_->WriteOnDrive(OnBoot(kModeData), kOlderModeDataText);
    testsupport::Select(*machine_);
    InitModuleState(State);
    Process.LogText = CaptureLogText;
  }

  // A machine as Boot makes it (PATH C:\TALVEN), with this session, and the mode data file
  // and its kept copy as a run that ended early may leave them (none: not there).
  void BootWithModeData(const std::string& sessionScript, const std::optional<std::string>& file,
                        const std::optional<std::string>& kept) {
    MachineOptions options;
    options.path = "C:\\TALVEN";
    options.sessionScript = sessionScript;
    Boot(options);
    std::filesystem::remove(machine_->OnDrive(kModeData));
    if (file)
      machine_->WriteOnDrive(kModeData, *file);
    if (kept)
      machine_->WriteOnDrive(kKeptModeData, *kept);
  }

  static void ClearLog() {
    std::lock_guard lock(logMutex);
    logCalls.clear();
  }

  // path with the boot drive's letter
  std::string OnBoot(std::string path) const {
    path[0] = bootDrive_;
    return path;
  }

  uint32_t RunDetectionDialog(TvDialogProc procedure = DetectionDialogProc) {
    return RunModalDialog(TV_DESKTOP, TV_DESKTOP, procedure, 0, DLG_HARDWARE_DETERMINATION,
                          nullptr);
  }

  bool SessionRan() const {
    return std::filesystem::exists(machine_->Dir() / "session-started.txt");
  }
  // The program and inputs the session got, one per line.
  std::string SessionStart() const {
    return testsupport::ReadFileOrMissing(machine_->Dir() / "session-started.txt");
  }

  char bootDrive_ = 'C';
  std::unique_ptr<TestMachine> machine_;
};

// ---- every outcome of the detection --------------------------------------------------------

enum class StartupFiles {
  Untouched,         // not saved, not put back: the originals and the stale copies stay
  PutBack,           // saved and put back: the originals, and no copy left
  ChangedBySession,  // not saved (UtilityRequested 0): the session's change stays
  Kept,              // saved, not put back: the copies hold the originals, the record stays
};

// The mode data file after the detection. The earlier run's file is on disk before it.
enum class ModeData {
  Earlier,     // the earlier file, under its name, no kept copy: untouched, or put back
  NewAndKept,  // the session's new file, the earlier one in the kept copy until it is read
  KeptAside,   // the earlier file in the kept copy, whatever the session left beside it
};

struct OutcomeCase {
  const char* name;
  std::map<std::string, unsigned> faults;
  bool preferredInterpreter;
  uint32_t utilityRequested;
  std::string sessionResult;  // what the session writes to TALVEN_SESSION_RESULT
  bool sessionChangesFiles;
  int sessionRuns;  // 1 yes, 0 no, -1 either (it may still be starting when the dialog ends)
  uint32_t dismissal;
  std::vector<std::string> log;
  StartupFiles startupFiles;
  bool sessionWritesModeData = true;
  ModeData modeData = ModeData::Earlier;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class DetectionOutcomeTest : public DetectionSessionTest,
                             public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DetectionOutcomeTest, DismissalLogAndStartupFiles) {
  const OutcomeCase& c = GetParam();
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.faults = c.faults;
  options.sessionScript =
      SessionScript(c.sessionResult, c.sessionChangesFiles, c.sessionWritesModeData);
  Boot(options, c.preferredInterpreter);
  State->UtilityRequested = c.utilityRequested;

  EXPECT_EQ(RunDetectionDialog(), c.dismissal);
  EXPECT_EQ(LogTexts(), c.log);
  if (c.sessionRuns >= 0) {
    EXPECT_EQ(SessionRan(), c.sessionRuns == 1);
  }

  switch (c.startupFiles) {
    case StartupFiles::Untouched:
      EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
      EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
      EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kStaleCopyText);
      EXPECT_EQ(machine_->ReadOnDrive(kAutoexecCopy), kStaleCopyText);
      break;
    case StartupFiles::PutBack:
      EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
      EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
      EXPECT_FALSE(machine_->ExistsOnDrive(kConfigCopy));
      EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
      break;
    case StartupFiles::ChangedBySession:
      EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), "DEVICE=C:\\UTIL\\MONITOR.SYS\r\n");
      EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText + "C:\\UTIL\\MONSET.EXE\r\n");
      EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kStaleCopyText);
      EXPECT_EQ(machine_->ReadOnDrive(kAutoexecCopy), kStaleCopyText);
      break;
    case StartupFiles::Kept:
      EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kConfigText);
      EXPECT_EQ(machine_->ReadOnDrive(kAutoexecCopy), kAutoexecText);
      EXPECT_EQ(machine_->ReadOnDrive(kRecord), OwnRecord("CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
      break;
  }
  if (c.startupFiles != StartupFiles::Kept) {
    EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
  }
  // The earlier run's mode data never stands for this detection's: after a success the
  // file is the session's, the earlier one kept aside; after a failure the earlier one is
  // back in its place, whatever the session wrote.
  switch (c.modeData) {
    case ModeData::Earlier:
      EXPECT_EQ(machine_->ReadOnDrive(kModeData), kOlderModeDataText);
      EXPECT_FALSE(machine_->ExistsOnDrive(kKeptModeData));
      break;
    case ModeData::NewAndKept:
      EXPECT_EQ(machine_->ReadOnDrive(kModeData), kModeDataText);
      EXPECT_EQ(machine_->ReadOnDrive(kKeptModeData), kOlderModeDataText);
      break;
    case ModeData::KeptAside:
      EXPECT_EQ(machine_->ReadOnDrive(kKeptModeData), kOlderModeDataText);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, DetectionOutcomeTest,
    ::testing::Values(
        OutcomeCase{"ThreadNotCreated",
                    {{"CreateThread", TV_ERROR_NOT_ENOUGH_MEMORY}},
                    true,
                    1,
                    "0",
                    true,
                    0,
                    1,
                    {},
                    StartupFiles::Untouched},
        OutcomeCase{"NoInterpreter", {}, false, 1, "0", true, 0, 1, {}, StartupFiles::Untouched},
        // the queue is the lock on the start-up files: without it nothing is saved
        OutcomeCase{"QueueNotCreated",
                    {{"CreateQueue", TV_ERROR_QUE_NO_MEMORY}},
                    true,
                    1,
                    "0",
                    true,
                    0,
                    1,
                    {"CreateQueue error:rc=330"},
                    StartupFiles::Untouched},
        OutcomeCase{"StartSessionError",
                    {{"StartSession", TV_ERROR_SMG_SESSION_NOT_STARTED}},
                    true,
                    1,
                    "0",
                    true,
                    0,
                    1,
                    {"StartSession error:rc=460"},
                    StartupFiles::PutBack},
        OutcomeCase{"SessionResultNonzero",
                    {},
                    true,
                    1,
                    "3",
                    true,
                    1,
                    1,
                    {"SVGA.EXE error:rc=3"},
                    StartupFiles::PutBack},
        // the 16-bit code is zero-extended: 40000, not a negative number
        OutcomeCase{"SessionResult40000",
                    {},
                    true,
                    1,
                    "40000",
                    true,
                    1,
                    1,
                    {"SVGA.EXE error:rc=40000"},
                    StartupFiles::PutBack},
        OutcomeCase{"SessionResult65535",
                    {},
                    true,
                    1,
                    "65535",
                    true,
                    1,
                    1,
                    {"SVGA.EXE error:rc=65535"},
                    StartupFiles::PutBack},
        OutcomeCase{"SessionResultZero",
                    {},
                    true,
                    1,
                    "0",
                    true,
                    1,
                    0,
                    {},
                    StartupFiles::PutBack,
                    true,
                    ModeData::NewAndKept},
        // ended well without writing the mode data file: the tool did not run
        OutcomeCase{"SessionResultZeroWithoutModeData",
                    {},
                    true,
                    1,
                    "0",
                    true,
                    1,
                    1,
                    {"SVGADATA.PMI error:rc=2"},
                    StartupFiles::PutBack,
                    false},
        OutcomeCase{"WithoutUtilityWithoutModeData",
                    {},
                    true,
                    0,
                    "0",
                    true,
                    1,
                    1,
                    {"SVGADATA.PMI error:rc=2"},
                    StartupFiles::ChangedBySession,
                    false},
        // started in the background: waited for like a start with 0
        OutcomeCase{"StartedInBackgroundResultZero",
                    {{"StartSession", TV_ERROR_SMG_START_IN_BACKGROUND}},
                    true,
                    1,
                    "0",
                    true,
                    1,
                    0,
                    {},
                    StartupFiles::PutBack,
                    true,
                    ModeData::NewAndKept},
        OutcomeCase{"StartedInBackgroundResultNonzero",
                    {{"StartSession", TV_ERROR_SMG_START_IN_BACKGROUND}},
                    true,
                    1,
                    "7",
                    true,
                    1,
                    1,
                    {"SVGA.EXE error:rc=7"},
                    StartupFiles::PutBack},
        // without the utility the start-up files are neither copied nor put back
        OutcomeCase{"WithoutUtilityResultZero",
                    {},
                    true,
                    0,
                    "0",
                    true,
                    1,
                    0,
                    {},
                    StartupFiles::ChangedBySession,
                    true,
                    ModeData::NewAndKept},
        OutcomeCase{"WithoutUtilityResultNonzero",
                    {},
                    true,
                    0,
                    "2",
                    true,
                    1,
                    1,
                    {"SVGA.EXE error:rc=2"},
                    StartupFiles::ChangedBySession},
        OutcomeCase{"WithoutUtilityNoInterpreter",
                    {},
                    false,
                    0,
                    "0",
                    true,
                    0,
                    1,
                    {},
                    StartupFiles::Untouched},
        // no notice can be read: a failed detection. The session may still run and change
        // the start-up files, so they are not put back: the copies and the record stay for
        // the next run (the session itself leaves the files alone here)
        OutcomeCase{"ReadQueueFails",
                    {{"ReadQueue", TV_ERROR_QUE_INVALID_HANDLE}},
                    true,
                    1,
                    "0",
                    false,
                    -1,
                    1,
                    {"ReadQueue error:rc=337",
                     "Restore error:rc=337, C:\\CONFIG.SYS not restored, copy kept in "
                     "C:\\TALVEN\\CONFIG.DSP",
                     "Restore error:rc=337, C:\\AUTOEXEC.BAT not restored, copy kept in "
                     "C:\\TALVEN\\AUTOEXEC.DSP",
                     "Restore error:rc=337, C:\\TALVEN\\SVGADATA.PMI not restored, copy kept "
                     "in C:\\TALVEN\\SVGADATA.OLD"},
                    StartupFiles::Kept,
                    true,
                    ModeData::KeptAside}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// ---- where the session comes from ----------------------------------------------------------

TEST_F(DetectionSessionTest, PreferredInterpreterIsUsedBeforeOneAlongPath) {
  MachineOptions options;
  options.path = "C:\\DOS";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  machine_->WriteOnDrive("C:\\DOS\\COMMAND.COM", "MZ other interpreter");
  ASSERT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(SessionStart(), "C:\\TALVEN\\MDOS\\COMMAND.COM\n/C C:\\TALVEN\\SVGATMP.BAT\n");
  EXPECT_NE(Process.Detection.processId, 0u) << "StartSession stores the ids in the block";
  // The system took the request as it stands (it checks every field) and ran a full-screen
  // DOS session while dialog 315 was up.
  std::string transcript = machine_->Transcript();
  EXPECT_NE(transcript.find("dialog 315 open"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("session program=\"C:\\\\TALVEN\\\\MDOS\\\\COMMAND.COM\" "
                            "inputs=\"/C C:\\\\TALVEN\\\\SVGATMP.BAT\" type=4 -> 0"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("dialog 315 end code=0"), std::string::npos) << transcript;
}

TEST_F(DetectionSessionTest, InterpreterAlongPathWhenThePreferredOneIsAbsent) {
  MachineOptions options;
  options.path = "C:\\NONE;C:\\DOS;C:\\OTHER";
  options.sessionScript = SessionScript("0", false);
  Boot(options, /*preferredInterpreter=*/false);
  machine_->WriteOnDrive("C:\\DOS\\COMMAND.COM", "MZ interpreter");
  machine_->WriteOnDrive("C:\\OTHER\\COMMAND.COM", "MZ interpreter");
  ASSERT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(SessionStart(), "C:\\DOS\\COMMAND.COM\n/C C:\\TALVEN\\SVGATMP.BAT\n");
}

TEST_F(DetectionSessionTest, BootDriveDRunsAndProtectsDrivesD) {
  MachineOptions options;
  options.bootDrive = 'D';
  options.drives = {'C', 'D'};
  options.path = "D:\\TALVEN";
  options.sessionScript = SessionScript("0");
  Boot(options);
  // start-up files on C: that are not the boot drive's stay out of it
  machine_->WriteOnDrive("C:\\CONFIG.SYS", "NOT THE BOOT DRIVE");
  State->UtilityRequested = 1;
  ASSERT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(SessionStart(), "D:\\TALVEN\\MDOS\\COMMAND.COM\n/C D:\\TALVEN\\SVGATMP.BAT\n");
  EXPECT_EQ(machine_->ReadOnDrive("D:\\CONFIG.SYS"), kConfigText);
  EXPECT_EQ(machine_->ReadOnDrive("D:\\AUTOEXEC.BAT"), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive("D:\\TALVEN\\CONFIG.DSP"));
  EXPECT_FALSE(machine_->ExistsOnDrive("D:\\TALVEN\\AUTOEXEC.DSP"));
  EXPECT_EQ(machine_->ReadOnDrive("C:\\CONFIG.SYS"), "NOT THE BOOT DRIVE");
}

TEST_F(DetectionSessionTest, DialogWaitsFiveSecondsBeforeTheDetection) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  TvDateTime before{};
  TvDateTime after{};
  ASSERT_EQ(GetDateTime(&before), 0u);
  ASSERT_EQ(RunDetectionDialog(), 0u);
  ASSERT_EQ(GetDateTime(&after), 0u);
  auto seconds = [](const TvDateTime& t) { return t.hours * 3600 + t.minutes * 60 + t.seconds; };
  EXPECT_GE(seconds(after) - seconds(before), 5) << "the virtual clock moves only by Sleep";
}

// ---- the mode data file kept aside ----------------------------------------------------------

// What a run that ended at some step (a kill) left of the mode data file, and what the next
// detection makes of it, failing (the tool stops with 3 after writing part of its file) or
// succeeding. A kept copy is always the good file: it goes back before anything is set
// aside, and the file beside it, an interrupted session's, is replaced. The earlier file
// is never lost, whatever the next detection does.
TEST_F(DetectionSessionTest, KeptModeDataAfterAnyStepIsTheGoodFileForTheNextDetection) {
  const std::string good = kOlderModeDataText;
  const std::string partial = "Graphics Mode: 64";
  const std::string newer = "Graphics Mode: 800x600x256.\r\n";
  struct Case {
    const char* step;  // where the interrupted run ended
    std::optional<std::string> file;
    std::optional<std::string> kept;
    bool restored;  // the next detection logs the kept copy's return
  };
  const Case cases[] = {
      {"before the set-aside, or after the put-back", good, std::nullopt, false},
      {"after the set-aside", std::nullopt, good, true},
      {"while the tool wrote", partial, good, true},
      {"after a good session, before the new file was read", newer, good, true},
      {"after the new file was read, before the copy went", newer, good, true},
  };
  const std::string restored =
      "Restored C:\\TALVEN\\SVGADATA.PMI from C:\\TALVEN\\SVGADATA.OLD, left there by an "
      "interrupted installation";
  for (bool fails : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.step) +
                   (fails ? ", then a failed detection" : ", then a good one"));
      BootWithModeData(fails ? "printf 'Graphics Mode: 1' > \"$BOOT/TALVEN/SVGADATA.PMI\"\n"
                               "printf 3 > \"$TALVEN_SESSION_RESULT\"\n"
                             : SessionScript("0", false),
                       c.file, c.kept);
      const std::string earlier = c.kept ? *c.kept : *c.file;

      EXPECT_EQ(RunDetectionDialog(), fails ? 1u : 0u);
      std::vector<std::string> log;
      if (c.restored)
        log.push_back(restored);
      if (fails)
        log.push_back("SVGA.EXE error:rc=3");
      EXPECT_EQ(LogTexts(), log);
      if (fails) {
        EXPECT_EQ(machine_->ReadOnDrive(kModeData), earlier);
        EXPECT_FALSE(machine_->ExistsOnDrive(kKeptModeData));
      } else {
        EXPECT_EQ(machine_->ReadOnDrive(kModeData), kModeDataText);
        EXPECT_EQ(machine_->ReadOnDrive(kKeptModeData), earlier);
      }
      ClearLog();
    }
  }
}

// No earlier file: nothing is kept, and a failed session's file is left as the tool left
// it (it is not read: the detection failed).
TEST_F(DetectionSessionTest, WithoutAnEarlierFileNothingIsKept) {
  BootWithModeData(SessionScript("3", false), std::nullopt, std::nullopt);
  EXPECT_EQ(RunDetectionDialog(), 1u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"SVGA.EXE error:rc=3"});
  EXPECT_EQ(machine_->ReadOnDrive(kModeData), kModeDataText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kKeptModeData));
}

// A rename that cannot be made stops the detection before the session, and the good file
// stays where it is: the earlier file cannot be set aside (a folder of that name stands in
// its place), or an interrupted run's kept copy cannot go back (a folder stands where it
// would go).
TEST_F(DetectionSessionTest, ModeDataThatCannotBeSetAsideStopsTheDetection) {
  struct Case {
    const char* what;
    bool folderAsFile;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"the earlier file is a folder", true, {"SVGADATA.PMI error:rc=5"}},
      {"the kept copy cannot go back",
       false,
       {"Restore error:rc=5, C:\\TALVEN\\SVGADATA.PMI not restored, copy kept in "
        "C:\\TALVEN\\SVGADATA.OLD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootWithModeData(SessionScript("0"), std::nullopt,
                     c.folderAsFile ? std::nullopt : std::optional(kOlderModeDataText));
    machine_->MakeDirOnDrive(kModeData);
    EXPECT_EQ(RunDetectionDialog(), 1u);
    EXPECT_FALSE(SessionRan());
    EXPECT_EQ(LogTexts(), c.log);
    EXPECT_TRUE(std::filesystem::is_directory(machine_->OnDrive(kModeData)));
    if (!c.folderAsFile) {
      EXPECT_EQ(machine_->ReadOnDrive(kKeptModeData), kOlderModeDataText);
    }
    ClearLog();
  }
}

// ---- putting the start-up files back -----------------------------------------------------

// The session puts a directory where CONFIG.SYS was, so it cannot be put back: the copy is
// the user's only CONFIG.SYS now and must stay, and the log says so. AUTOEXEC.BAT goes back
// as usual.
TEST_F(DetectionSessionTest, CopyThatCannotBePutBackStaysAndIsLogged) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript =
      SessionScript("0") + "rm -f \"$BOOT/CONFIG.SYS\" && mkdir \"$BOOT/CONFIG.SYS\"\n";
  Boot(options);
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 0u) << "the detection itself succeeded";
  EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kConfigText);
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
  std::vector<std::string> log = LogTexts();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Restore error:rc=", 0), 0u) << log[0];
  EXPECT_NE(std::stol(log[0].substr(17)), 0) << "a failure code: " << log[0];
  EXPECT_EQ(log[0].substr(log[0].find(',')),
            ", C:\\CONFIG.SYS not restored, copy kept in C:\\TALVEN\\CONFIG.DSP");
  // and the record tells the next run where the original is
  EXPECT_EQ(machine_->ReadOnDrive(kRecord), OwnRecord("CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
}

// No CONFIG.SYS before the session: nothing to save, and its absence is the original. The
// CONFIG.SYS that the session wrote goes again at the put-back; the stale copy of an earlier
// run is neither put over it nor deleted (it is not this run's).
TEST_F(DetectionSessionTest, StartupFileMissingBeforeTheSessionIsRemovedAfterIt) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript =
      SessionScript("0") + "cp \"$BOOT/TALVEN/STARTUP.DSP\" \"$MACHINE/record-seen\"\n";
  Boot(options);
  std::filesystem::remove(machine_->OnDrive(kConfigSys));
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_FALSE(machine_->ExistsOnDrive(kConfigSys));
  EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kStaleCopyText);
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
  EXPECT_EQ(LogTexts(), std::vector<std::string>{});
  // While the session ran, the record said so, for a run that would have to finish it.
  EXPECT_EQ(machine_->Read("record-seen"), OwnRecord("ABSENT CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
}

// A file made where there was none that cannot be removed (the session made a folder of
// that name) stays listed in the record, and the log says so.
TEST_F(DetectionSessionTest, StartupFileThatCannotBeRemovedKeepsTheRecord) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false) + "mkdir \"$BOOT/CONFIG.SYS\"\n";
  Boot(options);
  std::filesystem::remove(machine_->OnDrive(kConfigSys));
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Restore error:rc=5, C:\\CONFIG.SYS not removed "
                                                 "(there was none before the utility ran)"});
  EXPECT_EQ(machine_->ReadOnDrive(kRecord), OwnRecord("ABSENT CONFIG.SYS\r\nAUTOEXEC.BAT\r\n"));
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
}

// A copy that cannot be made (a directory stands where it should go) stops the detection
// before the session: the utility would change a file whose original is nowhere else. The
// copy made before it goes, the files stay as they were, and the log says why.
TEST_F(DetectionSessionTest, SaveThatCannotBeMadeStopsTheDetectionBeforeTheSession) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0");
  Boot(options);
  std::filesystem::remove(machine_->OnDrive(kAutoexecCopy));
  machine_->MakeDirOnDrive(kAutoexecCopy);
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 1u);
  EXPECT_FALSE(SessionRan());
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
  EXPECT_TRUE(std::filesystem::is_directory(machine_->OnDrive(kAutoexecCopy)));
  EXPECT_FALSE(machine_->ExistsOnDrive(kConfigCopy));
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Save error:rc=5, C:\\AUTOEXEC.BAT not saved to "
                                                 "C:\\TALVEN\\AUTOEXEC.DSP"});
}

// The record cannot be written: without it a kill during the session would leave the
// originals where no later run looks, so the session does not start.
TEST_F(DetectionSessionTest, RecordThatCannotBeWrittenStopsTheDetection) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0");
  Boot(options);
  machine_->MakeDirOnDrive(kRecord);
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 1u);
  EXPECT_FALSE(SessionRan());
  EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kConfigCopy));
  EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
  EXPECT_EQ(LogTexts(),
            std::vector<std::string>{"Save error:rc=5, C:\\TALVEN\\STARTUP.DSP not written"});
}

// The session deletes a copy (a utility that "cleans up"): the file cannot be put back, and
// the log does not send the user to a copy that is not there.
TEST_F(DetectionSessionTest, MissingCopyIsNotCalledKept) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0") + "rm -f \"$BOOT/TALVEN/CONFIG.DSP\"\n";
  Boot(options);
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  std::vector<std::string> log = LogTexts();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "Restore error:rc=2, C:\\CONFIG.SYS not restored, no copy left in "
            "C:\\TALVEN\\CONFIG.DSP");
}

// ---- an earlier run that was interrupted ----------------------------------------------------

// The state a host killed during the session leaves: the session's changes in the start-up
// files, the originals in the copies, and the record naming them.
void LeaveInterruptedRun(const TestMachine& machine, const std::string& record) {
  machine.WriteOnDrive(kConfigSys, "DEVICE=C:\\UTIL\\MONITOR.SYS\r\n");
  machine.WriteOnDrive(kAutoexec, kAutoexecText + "C:\\UTIL\\MONSET.EXE\r\n");
  machine.WriteOnDrive(kConfigCopy, kConfigText);
  machine.WriteOnDrive(kAutoexecCopy, kAutoexecText);
  machine.WriteOnDrive(kRecord, record);
}

const std::string kRestoredConfig =
    "Restored C:\\CONFIG.SYS from C:\\TALVEN\\CONFIG.DSP, left there by an interrupted "
    "installation";
const std::string kRestoredAutoexec =
    "Restored C:\\AUTOEXEC.BAT from C:\\TALVEN\\AUTOEXEC.DSP, left there by an interrupted "
    "installation";

struct RecoveryCase {
  const char* name;
  uint32_t utilityRequested;
  std::string record;
  std::vector<std::string> log;
  // what the record lists comes back; the other file keeps the interrupted run's change
  bool configBack;
  bool autoexecBack;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) {
  *os << c.name;
}

class RecoveryTest : public DetectionSessionTest,
                     public ::testing::WithParamInterface<RecoveryCase> {};

// The next detection puts the originals back before it saves anything, with the utility or
// without it; then its own session changes them and they are put back again.
TEST_P(RecoveryTest, OriginalsComeBackBeforeTheSave) {
  const RecoveryCase& c = GetParam();
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", c.utilityRequested != 0);
  Boot(options);
  LeaveInterruptedRun(*machine_, c.record);
  State->UtilityRequested = c.utilityRequested;
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(LogTexts(), c.log);
  EXPECT_EQ(machine_->ReadOnDrive(kConfigSys),
            c.configBack ? kConfigText : "DEVICE=C:\\UTIL\\MONITOR.SYS\r\n");
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec),
            c.autoexecBack ? kAutoexecText : kAutoexecText + "C:\\UTIL\\MONSET.EXE\r\n");
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
  if (c.configBack) {
    EXPECT_FALSE(machine_->ExistsOnDrive(kConfigCopy));
  }
  if (c.autoexecBack) {
    EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"BothWithUtility",
                     1,
                     "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n",
                     {kRestoredConfig, kRestoredAutoexec},
                     true,
                     true},
        RecoveryCase{"BothWithoutUtility",
                     0,
                     "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n",
                     {kRestoredConfig, kRestoredAutoexec},
                     true,
                     true},
        // only what the record lists: the other copy is an older one and stays unused
        RecoveryCase{"OnlyConfigListed", 0, "CONFIG.SYS\r\n", {kRestoredConfig}, true, false},
        // a record cut short by a full disk lists what it holds whole
        RecoveryCase{"RecordCutShort", 0, "CONFIG.SYS\r\nAUTOEX", {kRestoredConfig}, true, false},
        // an empty record (the write failed) names nothing and goes
        RecoveryCase{"EmptyRecord", 0, "", {}, false, false}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) {
      return std::string(info.param.name);
    });

// Killed during the put-back: CONFIG.SYS half written back, AUTOEXEC.BAT still as the
// session left it, both copies and the record there. The next detection finishes it.
TEST_F(DetectionSessionTest, KilledDuringThePutBackIsFinishedByTheNextDetection) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0");
  Boot(options);
  LeaveInterruptedRun(*machine_, "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n");
  machine_->WriteOnDrive(kConfigSys, kConfigText.substr(0, 10));
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{kRestoredConfig, kRestoredAutoexec}));
  EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kConfigCopy));
  EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
}

// A copy the record lists that is gone was put back before the run ended: passed over.
TEST_F(DetectionSessionTest, ListedCopyThatIsGoneIsPassedOver) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  LeaveInterruptedRun(*machine_, "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n");
  std::filesystem::remove(machine_->OnDrive(kConfigCopy));
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{kRestoredAutoexec});
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
}

// A listed copy that still cannot go back (a directory where CONFIG.SYS should be) is kept,
// with its record; the utility does not run while it is, since its save would write over the
// only original. Without the utility the detection goes on and the copy still stays.
TEST_F(DetectionSessionTest, KeptCopyIsNeverSavedOver) {
  for (uint32_t utility : {1u, 0u}) {
    SCOPED_TRACE(utility);
    SetUp();
    MachineOptions options;
    options.path = "C:\\TALVEN";
    options.sessionScript = SessionScript("0", false);
    Boot(options);
    LeaveInterruptedRun(*machine_, "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n");
    std::filesystem::remove(machine_->OnDrive(kConfigSys));
    machine_->MakeDirOnDrive(kConfigSys);
    State->UtilityRequested = utility;
    EXPECT_EQ(RunDetectionDialog(), utility != 0 ? 1u : 0u);
    EXPECT_EQ(SessionRan(), utility == 0);
    EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kConfigText);
    EXPECT_EQ(machine_->ReadOnDrive(kRecord), "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n");
    EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
    EXPECT_FALSE(machine_->ExistsOnDrive(kAutoexecCopy));
    std::vector<std::string> log = LogTexts();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(log[0].find(',')),
              ", C:\\CONFIG.SYS not restored, copy kept in C:\\TALVEN\\CONFIG.DSP");
    EXPECT_EQ(log[1], kRestoredAutoexec);
  }
}

// ---- the record's owner ----------------------------------------------------------------------

// A child process that waits until it is ended, and its identity while it runs.
class WaitingChild {
 public:
  WaitingChild() {
    pid_ = fork();
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
    EXPECT_GT(pid_, 0);
    EXPECT_EQ(QueryProcessIdentity(static_cast<uint32_t>(pid_), &identity_), 0u);
  }
  ~WaitingChild() { End(); }
  const TvProcessIdentity& Identity() const { return identity_; }
  void End() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  TvProcessIdentity identity_{};
};

enum class Owner { Running, Ended, IdReused, OtherBoot, ThisProcess, NoneWritten };

struct OwnerCase {
  const char* name;
  Owner owner;
  bool interrupted;  // the record counts as an interrupted run's, and is finished
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordOwnerTest : public DetectionSessionTest,
                        public ::testing::WithParamInterface<OwnerCase> {};

// A record is an interrupted run's only when its owner is gone. While the owner runs, the
// detection touches nothing (the originals stay in the copies the record names, the files as
// the owner's session left them) and fails with the detection lock's error.
TEST_P(RecordOwnerTest, OnlyAGoneOwnersRecordIsFinished) {
  const OwnerCase& c = GetParam();
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  WaitingChild child;
  TvProcessIdentity owner = child.Identity();
  switch (c.owner) {
    case Owner::Running:
      break;
    case Owner::Ended:
      child.End();
      break;
    case Owner::IdReused:  // the same id, started at another moment
      owner.startTimeLow += 1;
      break;
    case Owner::OtherBoot:
      std::snprintf(owner.bootId, sizeof owner.bootId, "00000000-0000-0000-0000-000000000000");
      break;
    case Owner::ThisProcess:
      ASSERT_EQ(QueryProcessIdentity(0, &owner), 0u);
      break;
    case Owner::NoneWritten:
      break;
  }
  const std::string record = (c.owner == Owner::NoneWritten ? std::string() : OwnerLine(owner)) +
                             "CONFIG.SYS\r\nAUTOEXEC.BAT\r\n";
  LeaveInterruptedRun(*machine_, record);
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), c.interrupted ? 0u : 1u);
  if (c.interrupted) {
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{kRestoredConfig, kRestoredAutoexec}));
    EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
    EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
    EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
    EXPECT_TRUE(SessionRan());
  } else {
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Detection lock error:rc=332"});
    EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), "DEVICE=C:\\UTIL\\MONITOR.SYS\r\n");
    EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kConfigText);
    EXPECT_EQ(machine_->ReadOnDrive(kAutoexecCopy), kAutoexecText);
    EXPECT_EQ(machine_->ReadOnDrive(kRecord), record);
    EXPECT_FALSE(SessionRan());
    EXPECT_EQ(machine_->ReadOnDrive(kModeData), kOlderModeDataText) << "nothing was deleted";
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, RecordOwnerTest,
                         ::testing::Values(OwnerCase{"Running", Owner::Running, false},
                                           OwnerCase{"Ended", Owner::Ended, true},
                                           OwnerCase{"IdReused", Owner::IdReused, true},
                                           OwnerCase{"OtherBoot", Owner::OtherBoot, true},
                                           // an earlier detection of this very process: it is over
                                           OwnerCase{"ThisProcess", Owner::ThisProcess, true},
                                           // written by an earlier build
                                           OwnerCase{"NoneWritten", Owner::NoneWritten, true}),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) {
                           return std::string(info.param.name);
                         });

// The owner cannot be asked about (the system does not answer): hands off, as for one that
// runs.
TEST_F(DetectionSessionTest, AnOwnerThatCannotBeAskedAboutCountsAsRunning) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  options.faults = {{"QueryProcessIdentity", TV_ERROR_ACCESS_DENIED}};
  Boot(options);
  LeaveInterruptedRun(*machine_, "OWNER 1 1 x\r\nCONFIG.SYS\r\n");
  EXPECT_EQ(RunDetectionDialog(), 1u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Detection lock error:rc=332"});
  EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kConfigText);
}

// Without an identity of its own the detection cannot name itself in the record: the save
// stops it, as a record that cannot be written does.
TEST_F(DetectionSessionTest, AnOwnerThatCannotNameItselfWritesNoRecord) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0");
  options.faults = {{"QueryProcessIdentity", TV_ERROR_ACCESS_DENIED}};
  Boot(options);
  State->UtilityRequested = 1;
  EXPECT_EQ(RunDetectionDialog(), 1u);
  EXPECT_FALSE(SessionRan());
  EXPECT_EQ(LogTexts(),
            std::vector<std::string>{"Save error:rc=5, C:\\TALVEN\\STARTUP.DSP not written"});
  EXPECT_EQ(machine_->ReadOnDrive(kConfigSys), kConfigText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
}

// An interrupted run whose utility made a CONFIG.SYS where there was none: the next
// detection removes it, and says so.
TEST_F(DetectionSessionTest, AFileMadeWhereThereWasNoneByAnInterruptedRunGoes) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  LeaveInterruptedRun(*machine_, "ABSENT CONFIG.SYS\r\nAUTOEXEC.BAT\r\n");
  EXPECT_EQ(RunDetectionDialog(), 0u);
  EXPECT_EQ(LogTexts(),
            (std::vector<std::string>{
                "Removed C:\\CONFIG.SYS, which was not there before an interrupted installation",
                kRestoredAutoexec}));
  EXPECT_FALSE(machine_->ExistsOnDrive(kConfigSys));
  EXPECT_EQ(machine_->ReadOnDrive(kConfigCopy), kConfigText) << "not this record's copy";
  EXPECT_EQ(machine_->ReadOnDrive(kAutoexec), kAutoexecText);
  EXPECT_FALSE(machine_->ExistsOnDrive(kRecord));
}

// ---- the dialog's own messages -------------------------------------------------------------

uint32_t closeAnswer = 0xDEAD;

// Dialog 315 with a close command queued ahead of everything the detection posts.
uint32_t CloseFirstProc(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  if (message == TV_MSG_INIT_DIALOG)
    PostMessage(window, TV_MSG_CLOSE, 0, 0);
  uint32_t answer = DetectionDialogProc(window, message, param1, param2);
  if (message == TV_MSG_CLOSE)
    closeAnswer = answer;
  return answer;
}

TEST_F(DetectionSessionTest, CloseCommandIsAnsweredZeroAndDoesNotEndTheDialog) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  closeAnswer = 0xDEAD;
  // Were the close passed on, the default handling would end the dialog with 2 (Cancel).
  EXPECT_EQ(RunDetectionDialog(CloseFirstProc), 0u);
  EXPECT_EQ(closeAnswer, 0u);
  EXPECT_TRUE(SessionRan());
}

TvMsgParam dismissalParam = 0;
TvWindow initWindow = 0;

// Dialog 315 that ends itself with dismissalParam instead of starting a detection.
uint32_t PostOnlyProc(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  if (message == TV_MSG_INIT_DIALOG) {
    initWindow = window;
    PostMessage(window, PrivateMessage, dismissalParam, 0);
    return 0;
  }
  return DetectionDialogProc(window, message, param1, param2);
}

TEST_F(DetectionSessionTest, DismissalCodeIsTheLow16BitsOfTheFirstParameter) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  Boot(options);
  const std::pair<TvMsgParam, uint32_t> cases[] = {
      {0, 0}, {1, 1}, {0x00010000u, 0}, {0xABCD0001u, 1}, {0x0001FFFEu, 0xFFFE}};
  for (auto [param, code] : cases) {
    dismissalParam = param;
    EXPECT_EQ(RunDetectionDialog(PostOnlyProc), code) << std::hex << param;
  }
}

// The detection block holds the dialog window before the thread starts.
TvWindow blockWindowAtInit = 0;
uint32_t WindowCheckProc(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  uint32_t answer = DetectionDialogProc(window, message, param1, param2);
  if (message == TV_MSG_INIT_DIALOG) {
    initWindow = window;
    blockWindowAtInit = Process.Detection.window;
  }
  return answer;
}

TEST_F(DetectionSessionTest, BlockHoldsTheDialogWindow) {
  MachineOptions options;
  options.path = "C:\\TALVEN";
  options.sessionScript = SessionScript("0", false);
  Boot(options);
  ASSERT_EQ(RunDetectionDialog(WindowCheckProc), 0u);
  EXPECT_NE(initWindow, 0u);
  EXPECT_EQ(blockWindowAtInit, initWindow);
}

// ---- queue elements that are not the termination notice -------------------------------------

// A session that holds on until the test has put its elements into the termination queue:
// it writes the mode data file, waits for the end of a FIFO that the test opens, writes and
// closes, then ends with 9.
class HeldSessionTest : public DetectionSessionTest {
 protected:
  void BootHeld() {
    MachineOptions options;
    options.path = "C:\\TALVEN";
    options.sessionScript =
        "printf 'started\\n' > \"$MACHINE/session-started.txt\"\n"
        "printf 'Graphics Mode: 640x480x256.\\r\\n' > \"$BOOT/TALVEN/SVGADATA.PMI\"\n"
        "timeout 60 cat \"$MACHINE/release.fifo\" > /dev/null\n"
        "printf '9' > \"$TALVEN_SESSION_RESULT\"\n";
    Boot(options);
    fifo_ = machine_->Dir() / "release.fifo";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }

  // Runs the dialog while a helper waits for the session to open the FIFO (the session has
  // then started, so the queue exists), writes the elements, and releases the session.
  uint32_t RunWithElements(const std::vector<std::pair<uint32_t, TerminationNotice>>& elements) {
    std::vector<TvResult> writes;
    std::thread helper([&] {
      int fd = open(fifo_.c_str(), O_WRONLY);  // blocks until the session opens it
      if (fd < 0)
        return;
      for (const auto& [requestWord, notice] : elements) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&notice);
        writes.push_back(talven::WriteQueue("\\queues\\kelmaris.que", requestWord,
                                            std::span<const uint8_t>(bytes, sizeof(notice))));
      }
      close(fd);  // the session's cat sees the end and the session ends with 9
    });
    uint32_t code = RunDetectionDialog();
    // Should the session never have opened the FIFO, open it here so the helper goes on.
    int unblock = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    helper.join();
    if (unblock >= 0)
      close(unblock);
    for (TvResult rc : writes)
      EXPECT_EQ(rc, 0u) << "every element reached the queue";
    EXPECT_EQ(writes.size(), elements.size());
    return code;
  }

  std::filesystem::path fifo_;
};

TEST_F(HeldSessionTest, ElementsWithARequestWordAreSkipped) {
  BootHeld();
  // Taken for notices, the first would end the detection with 0 and the second with 1 and
  // "rc=77"; the real notice after them gives 9.
  EXPECT_EQ(RunWithElements({{1, TerminationNotice{1, 0}}, {0x8000, TerminationNotice{1, 77}}}),
            1u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"SVGA.EXE error:rc=9"});
}

TEST_F(HeldSessionTest, FirstNoticeEndsTheWaitWhateverItsSession) {
  BootHeld();
  // A notice of another session, with result 0, comes before the real one (result 9).
  EXPECT_EQ(RunWithElements({{3, TerminationNotice{1, 5}}, {0, TerminationNotice{999, 0}}}), 0u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{});
}

TEST_F(HeldSessionTest, NoticeTooShortForAResultIsAFailure) {
  BootHeld();
  std::thread helper([&] {
    int fd = open(fifo_.c_str(), O_WRONLY);
    if (fd < 0)
      return;
    const uint8_t half[2] = {0, 0};
    talven::WriteQueue("\\queues\\kelmaris.que", 0, std::span<const uint8_t>(half, 2));
    close(fd);
  });
  EXPECT_EQ(RunDetectionDialog(), 1u);
  int unblock = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  helper.join();
  if (unblock >= 0)
    close(unblock);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Termination notice error:rc=87"});
}

// ---- the detection thread's stack ----------------------------------------------------------

// The deepest stack use of the thread over its longest paths: both start-up files saved,
// a logged result, and a put-back that fails and is logged.
TEST_F(DetectionSessionTest, ThreadStaysWithinItsStack) {
  const std::string sessions[] = {
      SessionScript("40000"),
      SessionScript("0") + "rm -f \"$BOOT/CONFIG.SYS\" && mkdir \"$BOOT/CONFIG.SYS\"\n",
  };
  uint32_t deepest = 0;
  for (const std::string& session : sessions) {
    MachineOptions options;
    options.path = "C:\\TALVEN";
    options.sessionScript = session;
    Boot(options);
    State->UtilityRequested = 1;
    talven::StackUse before = talven::LastStackUse();
    talven::SetThreadStackPainting(true);
    RunDetectionDialog();
    talven::StackUse use;
    bool ended = talven::WaitForStackUse(before.threadsEnded, 30000, use);
    talven::SetThreadStackPainting(false);
    ASSERT_TRUE(ended) << "the detection thread ends";
    // its own buffers alone take more than 700 bytes
    EXPECT_GT(use.bytes, 700u);
    deepest = std::max(deepest, use.bytes);
  }
  RecordProperty("DetectionThreadStackBytes", static_cast<int>(deepest));
  std::printf("detection thread stack high-water mark: %u bytes\n", deepest);
#if UINTPTR_MAX == 0xFFFFFFFFu
  // The shipping build: within the 8192 bytes the thread is created with.
  EXPECT_LT(deepest, static_cast<uint32_t>(DETECTION_THREAD_STACK_SIZE));
#endif
}

}  // namespace
