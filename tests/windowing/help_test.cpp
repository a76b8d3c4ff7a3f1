// The help manager: instances made from help table 900 (of this program, module 0) and a
// help library on drive C:, help buttons and the help key of a dialog, and the Help
// button of a message box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window_services.h"
#include "system/ui/frontend_interface.h"
#include "tests/windowing/windowing_machine.h"

namespace {

using windowing_test::Machine;
using windowing_test::UseAnswers;

constexpr const char* kLibraryPath = "C:\\TALVEN\\HELP\\BRENTHOL.HLP";

// The panel numbers tie this text to the tests: the transcript is expected to name 1315 for dialog
// 316, 1312 for dialog 317 and 1402 for box 402. Changing a number here means changing those
// expectations too.
const char* const kLibrary =
    ".help 1\n"
    ".title Display Driver Install\n"
    ".# The panels of the two monitor-utility dialogs and of the error box.\n"
    ".panel 1315 Utility location\n"
    "Type the drive, directory and name of the utility.\n"
    "\n"
    "..A line that starts with a dot.\n"
    ".panel 1312 Utility choice\n"
    "Choose the utility when the adapter came with one.\n"
    ".panel 1402 Installation error\n"
    "The installation could not go on.\n";

// Fills a creation record for the library and table given. The record keeps plain pointers:
// windowTitle points into this same object, so a copied HelpRecord would still refer to the title
// of the original, and the library string has to outlive the record.
struct HelpRecord {
  HelpInitRecord record{};
  char title[260] = "Display Driver Install Help";
  explicit HelpRecord(const char* library = kLibraryPath, uint32_t table = TV_RESOURCE_ID(900)) {
    record.size = sizeof(HelpInitRecord);
    record.helpTable = table;
    record.helpTableModule = 0;
    record.windowTitle = title;
    record.library = library;
  }
};

// Global because a dialog procedure is a plain function and cannot capture a test's locals. Zero
// makes AssociatingProc leave the dialog without help.
TvHelpInstance helpForDialog = 0;

// Ties the instance to the dialog during its initialisation, before any scripted action runs, then
// leaves every message to the default procedure. The result of the association is ignored, so a
// dialog given a destroyed instance still runs.
uint32_t AssociatingProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (m == TV_MSG_INIT_DIALOG && helpForDialog)
    AssociateHelpInstance(helpForDialog, w);
  return DefaultDialogProc(w, m, p1, p2);
}

class HelpTest : public ::testing::Test {
 protected:
  // Written before each test because CreateHelpInstance reads it from the drive; the path has to
  // stay the same as kLibraryPath.
  void SetUp() override { Machine().WriteOnDrive("C:\\TALVEN\\HELP\\BRENTHOL.HLP", kLibrary); }
  void TearDown() override { helpForDialog = 0; }
};

TEST_F(HelpTest, HelpButtonShowsTheExtendedPanelOfTheFirstRowForTheDialog) {
  // Button 502 and the help key are two ways to the same panel. Dialog 317 has no closing answer:
  // with the answers used up it gets the close command, which ends it with code 2.
  UseAnswers({"316 press 502", "316 help", "316 press 2", "317 press 502"});
  HelpRecord help;
  helpForDialog = CreateHelpInstance(OpenAnchor(), &help.record);
  ASSERT_NE(helpForDialog, 0u);
  EXPECT_EQ(help.record.returnCode, 0u);
  // Dialog 316 stands twice in the table; the first row (panel 1315) wins over 1313.
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, AssociatingProc, 0, 316, nullptr), 2u);
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, AssociatingProc, 0, 317, nullptr), 2u);
  std::vector<std::string> help_lines;
  for (const std::string& line : Machine().TranscriptLines()) {
    if (line.starts_with("help"))
      help_lines.push_back(line);
  }
  EXPECT_EQ(help_lines,
            (std::vector<std::string>{"help window=316 panel=1315", "help window=316 panel=1315",
                                      "help window=317 panel=1312"}));
  EXPECT_EQ(DestroyHelpInstance(helpForDialog), 0u);
}

uint32_t FocusRecordingProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2);
TvWindow focusAfterHelp = 0;
TvWindow entryField = 0;

uint32_t FocusRecordingProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (m == TV_MSG_INIT_DIALOG)
    entryField = WindowFromId(w, 503);
  if (m == TV_MSG_HELP) {
    // Read while the dialog is still running, since its handles name nothing once the loop has
    // ended.
    focusAfterHelp = talven::ui::InspectDialog(w)->focus;
  }
  return AssociatingProc(w, m, p1, p2);
}

TEST_F(HelpTest, TheHelpButtonDoesNotTakeTheFocusAndGivesNoCommand) {
  UseAnswers({"316 press 502", "316 press 2"});
  HelpRecord help;
  helpForDialog = CreateHelpInstance(OpenAnchor(), &help.record);
  // Code 2 also shows that button 502 sent no command: the default procedure would have ended the
  // dialog with 502.
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, FocusRecordingProc, 0, 316, nullptr), 2u);
  EXPECT_EQ(focusAfterHelp, entryField);  // still on the first tab stop
  DestroyHelpInstance(helpForDialog);
}

TEST_F(HelpTest, NoAssociationNoHelpAndADestroyedInstanceAnswersNothing) {
  UseAnswers({"316 press 502", "316 press 2", "316 press 502", "316 press 2"});
  HelpRecord help;
  const TvHelpInstance instance = CreateHelpInstance(OpenAnchor(), &help.record);
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, DefaultDialogProc, 0, 316, nullptr), 2u);
  // Set before the instance is destroyed, so that the second run hands AssociatingProc a handle
  // that is no longer valid.
  helpForDialog = instance;
  EXPECT_EQ(DestroyHelpInstance(instance), 0u);
  EXPECT_NE(DestroyHelpInstance(instance), 0u);
  EXPECT_NE(AssociateHelpInstance(instance, TV_DESKTOP), 0u);
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, AssociatingProc, 0, 316, nullptr), 2u);
  for (const std::string& line : Machine().TranscriptLines()) {
    EXPECT_FALSE(line.starts_with("help")) << line;
  }
}

TEST_F(HelpTest, CreationFailsForAMissingOrBadLibraryOrTable) {
  Machine().WriteOnDrive("C:\\TALVEN\\HELP\\BAD.HLP", "panels follow\n.panel 1 x\n");
  Machine().WriteOnDrive("C:\\TALVEN\\HELP\\TWICE.HLP", ".help 1\n.panel 5 a\n.panel 5 b\n");
  struct Case {
    const char* library;
    uint32_t table;
  };
  const Case cases[] = {
      {"C:\\TALVEN\\HELP\\MISSING.HLP", TV_RESOURCE_ID(900)},
      {"C:\\TALVEN\\HELP\\BAD.HLP", TV_RESOURCE_ID(900)},
      {"C:\\TALVEN\\HELP\\TWICE.HLP", TV_RESOURCE_ID(900)},
      {"A:\\BRENTHOL.HLP", TV_RESOURCE_ID(900)},  // no medium
      {"Q:\\BRENTHOL.HLP", TV_RESOURCE_ID(900)},  // no such drive
      {"", TV_RESOURCE_ID(900)},
      {kLibraryPath, TV_RESOURCE_ID(901)},  // no such help table
      {kLibraryPath, 900},                  // not in resource-id form
  };
  // With pop-ups on, the case on drive A: would bring up a hard-error box. The setting is turned
  // on again at the end for the tests that follow.
  SetHardErrorPopups(TV_HARDERROR_OFF);
  for (const Case& c : cases) {
    HelpRecord help(c.library, c.table);
    EXPECT_EQ(CreateHelpInstance(OpenAnchor(), &help.record), 0u) << c.library;
    // The record starts zeroed, so a nonzero code must have been stored by the failed call.
    EXPECT_NE(help.record.returnCode, 0u) << c.library;
  }
  HelpRecord shortRecord;
  // Everything else in this record is valid, so the size alone causes the refusal.
  shortRecord.record.size = 20;
  EXPECT_EQ(CreateHelpInstance(OpenAnchor(), &shortRecord.record), 0u);
  EXPECT_NE(shortRecord.record.returnCode, 0u);
  SetHardErrorPopups(TV_HARDERROR_ON);
}

TEST_F(HelpTest, MessageBoxHelpButtonShowsThePanelOfItsWindowId) {
  UseAnswers({"box 402 press help", "box 402 help", "box 402 press 1", "box 1312 press help",
              "box 1312 press 1"});
  HelpRecord help;
  // No window is associated here; creating the instance is enough for the message boxes to find
  // help.
  const TvHelpInstance instance = CreateHelpInstance(OpenAnchor(), &help.record);
  ASSERT_NE(instance, 0u);
  const uint32_t style = TV_MB_MOVEABLE | TV_MB_INFORMATION | TV_MB_OK | TV_MB_HELP;
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "t", "x", 402, style), 1u);
  // 1312 names no window of the table: help has no panel for it.
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "t", "x", 1312, style), 1u);
  // Each box's own line is written when it closes, so its help lines come first. Library panel
  // 1312 exists, yet box 1312 gets none: the window id is looked up in the help table, not used as
  // a panel number.
  EXPECT_EQ(Machine().TranscriptLines(),
            (std::vector<std::string>{"help window=402 panel=1402", "help window=402 panel=1402",
                                      "msgbox id=402 style=0x6030 title=\"x\" text=\"t\" -> 1",
                                      "help window=1312 panel=none",
                                      "msgbox id=1312 style=0x6030 title=\"x\" text=\"t\" -> 1"}));
  DestroyHelpInstance(instance);
}

}  // namespace
