// The module's detection as the install sequence runs it, in a real DOSBox: the script
// written by the module, dialog 315 with its detection thread, StartSession on the dosbox
// backend, the start-up files saved and put back around the monitor utility, and the mode
// data file read by the module.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "detect/detection_script.h"
#include "detect/detection_session.h"
#include "detect/mode_data.h"
#include "dosbox_machine.h"
#include "host/module_state.h"
#include "platform/window_services.h"
#include "ui/resource_ids.h"

namespace {

using dosbox_test::DosboxMachine;
using dosbox_test::MachineOptions;

const std::string kConfigText = "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=40\r\n";
const std::string kAutoexecText = "@ECHO OFF\r\nPATH C:\\TALVEN;C:\\DOS\r\n";

std::mutex logMutex;
std::vector<std::string> logTexts;  // the texts of the host's log, without time stamps
int logCalls = 0;

uint32_t CaptureLogText(const char* text) {
  std::lock_guard lock(logMutex);
  if (logCalls++ % 2 == 1)
    logTexts.emplace_back(text);  // stamp, text, stamp, text, ...
  return 0;
}

class DetectionInDosbox : public ::testing::Test {
 protected:
  void SetUp() override {
    dosbox_test::MakeHeadless();
    std::lock_guard lock(logMutex);
    logTexts.clear();
    logCalls = 0;
  }
  void TearDown() override { Process.LogText = nullptr; }

  // A machine with the tool along PATH, the interpreter file that StartSession looks for,
  // the sample monitor utility behind a batch file, and both start-up files.
  std::unique_ptr<DosboxMachine> Boot(const std::string& adapter) {
    MachineOptions options;
    options.path = "C:\\TALVEN";
    options.dosboxMachine = adapter;
    auto machine = std::make_unique<DosboxMachine>(options);
    machine->WriteOnDrive("C:\\TALVEN\\MDOS\\COMMAND.COM", "DOSBox's shell stands in for it");
    machine->InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
    machine->InstallDosProgram("MONSEL.EXE", "C:\\UTIL\\MONSEL.EXE");
    // The utility's batch file keeps what MONSEL made of AUTOEXEC.BAT, which is put back
    // after the session.
    machine->WriteOnDrive("C:\\UTIL\\MONSEL.BAT",
                          "@ECHO OFF\r\nC:\\UTIL\\MONSEL.EXE /T:3\r\n"
                          "COPY C:\\AUTOEXEC.BAT C:\\UTIL\\SEEN.BAT\r\n");
    machine->WriteOnDrive("C:\\CONFIG.SYS", kConfigText);
    machine->WriteOnDrive("C:\\AUTOEXEC.BAT", kAutoexecText);
    talven::SelectMachine(machine->Dir());
    InitModuleState(State);
    Process.LogText = CaptureLogText;
    return machine;
  }

  uint32_t RunDetection() {
    State->UtilityRequested = 1;
    char command[] = "c:\\util\\monsel.bat";
    EXPECT_EQ(WriteDetectionScript(command), 0u);
    return RunModalDialog(TV_DESKTOP, TV_DESKTOP, DetectionDialogProc, 0,
                          DLG_HARDWARE_DETERMINATION, nullptr);
  }
};

TEST_F(DetectionInDosbox, UtilityThenToolRunAndTheStartupFilesComeBack) {
  auto machine = Boot("svga_s3");
  ASSERT_EQ(RunDetection(), 0u);
  EXPECT_EQ(machine->ReadOnDrive("C:\\TALVEN\\SVGATMP.BAT"),
            "CALL C:\\UTIL\\MONSEL.BAT\r\nC:\\TALVEN\\SVGA.EXE ON");
  // MONSEL changed AUTOEXEC.BAT in the session; the detection put the saved copy back.
  EXPECT_NE(machine->ReadOnDrive("C:\\UTIL\\SEEN.BAT").find("SET MONITOR=SVGA1024\r\n"),
            std::string::npos);
  EXPECT_EQ(machine->ReadOnDrive("C:\\CONFIG.SYS"), kConfigText);
  EXPECT_EQ(machine->ReadOnDrive("C:\\AUTOEXEC.BAT"), kAutoexecText);
  EXPECT_FALSE(machine->ExistsOnDrive("C:\\TALVEN\\CONFIG.DSP"));
  EXPECT_FALSE(machine->ExistsOnDrive("C:\\TALVEN\\AUTOEXEC.DSP"));
  EXPECT_TRUE(logTexts.empty());

  ModeRecord table[MODE_TABLE_RECORDS] = {};
  uint32_t count = 0;
  ASSERT_EQ(ReadModeDataFile(table, &count), 0u);
  bool xga256 = false;
  for (uint32_t i = 0; i < count; ++i)
    xga256 = xga256 || std::string(table[i].modeText) == "1024x768x256";
  EXPECT_TRUE(xga256);
}

TEST_F(DetectionInDosbox, AdapterThatIsNoSvgaFailsTheDetectionWithTheToolsErrorlevel) {
  auto machine = Boot("vgaonly");
  EXPECT_EQ(RunDetection(), 1u);
  std::lock_guard lock(logMutex);
  EXPECT_EQ(logTexts, std::vector<std::string>{"SVGA.EXE error:rc=2"});
  EXPECT_FALSE(machine->ExistsOnDrive("C:\\TALVEN\\SVGADATA.PMI"));
  EXPECT_EQ(machine->ReadOnDrive("C:\\AUTOEXEC.BAT"), kAutoexecText);
}

}  // namespace
