// Resources of loaded modules other than the program itself: the real KELMARIS.DLL, and
// WINTEST.DLL (test_module.rc) with the kinds of controls and help the module lacks.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <string>
#include <vector>

#include "platform/window_services.h"
#include "system/os/modules.h"
#include "system/ui/frontend_interface.h"
#include "tests/windowing/windowing_machine.h"

namespace {

using talven::ui::DialogView;
using windowing_test::Machine;
using windowing_test::UseAnswers;

TvModule Load(const char* file) {
  Machine();
  TvModule module = 0;
  EXPECT_EQ(talven::LoadModuleFromHostPath(file, &module), 0u) << file;
  return module;
}

std::optional<DialogView> seen;
std::function<void(TvWindow, uint32_t, TvMsgParam)> onMessage;

// Records the dialog when a command comes (and passes everything to the default).
uint32_t RecordingProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (onMessage)
    onMessage(w, m, p1);
  if (m == TV_MSG_COMMAND)
    seen = talven::ui::InspectDialog(w);
  return DefaultDialogProc(w, m, p1, p2);
}

class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    onMessage = nullptr;
    seen.reset();
  }
};

TEST_F(ModuleTest, KelmarisDllGivesItsOwnDialogsAndStrings) {
  const TvModule module = Load(KELMARIS_DLL);
  ASSERT_NE(module, 0u);
  UseAnswers({"317 press 2"});
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, RecordingProc, module, 317, nullptr), 2u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->title, "Monitor Configuration/Selection Utility");
  char text[260];
  EXPECT_EQ(LoadString(0, module, 2, sizeof text, text), 31u);
  EXPECT_STREQ(text, "Unable to resolve module handle");
}

TEST_F(ModuleTest, FocusItemCheckBoxesAndManualRadioButtons) {
  const TvModule module = Load(TEST_MODULE);
  UseAnswers({"400 type typed", "400 press 10", "400 press 10", "400 check 10", "400 check 13",
              "400 check 14", "400 type again", "400 press 1"});
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, RecordingProc, module, 400, nullptr), 1u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->pos.x, 20);  // the template's position, 2 pixels per unit
  EXPECT_EQ(seen->pos.y, 40);
  EXPECT_TRUE(seen->Control(10)->checked);  // pressed twice (on, off), then set
  // Radio buttons without "auto" are not exclusive: the dialog would clear them itself.
  EXPECT_TRUE(seen->Control(13)->checked);
  EXPECT_TRUE(seen->Control(14)->checked);
  // The first text went to the template's focus item (12, not the first tab stop 10);
  // the second, with the focus on a radio button, to the first entry field that can be
  // written (12 again: 11 is read-only).
  EXPECT_EQ(seen->Control(12)->text, "again");
  EXPECT_EQ(seen->Control(11)->text, "read only text");
  EXPECT_FALSE(seen->Control(15)->enabled);
  EXPECT_FALSE(seen->Control(16)->visible);
  EXPECT_EQ(seen->focus, seen->Control(1)->handle);  // the pressed button has it now
}

TEST_F(ModuleTest, HelpTableFromTheModuleAndItsSubtableForTheFocusedControl) {
  const TvModule module = Load(TEST_MODULE);
  Machine().WriteOnDrive("C:\\HELP\\WINTEST.HLP",
                         ".help 1\n.panel 2000 The dialog\nAbout it.\n.panel 2012 The field\nx\n");
  HelpInitRecord record{};
  record.size = sizeof record;
  record.helpTable = TV_RESOURCE_ID(950);
  record.helpTableModule = module;
  record.windowTitle = "Test help";
  record.library = "C:\\HELP\\WINTEST.HLP";
  const TvHelpInstance help = CreateHelpInstance(OpenAnchor(), &record);
  ASSERT_NE(help, 0u) << record.returnCode;
  onMessage = [&](TvWindow w, uint32_t m, TvMsgParam) {
    if (m == TV_MSG_INIT_DIALOG)
      AssociateHelpInstance(help, w);
  };
  UseAnswers({"400 help", "400 focus 10", "400 help", "400 press 17", "400 press 1"});
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, RecordingProc, module, 400, nullptr), 1u);
  std::vector<std::string> helpLines;
  for (const std::string& line : Machine().TranscriptLines()) {
    if (line.starts_with("help"))
      helpLines.push_back(line);
  }
  // Focus on 12 (listed in subtable 951): its panel; on 10 (not listed): the extended one.
  // The help button takes the focus (it lacks "nopointerfocus"), which is not listed.
  EXPECT_EQ(helpLines,
            (std::vector<std::string>{"help window=400 panel=2012", "help window=400 panel=2000",
                                      "help window=400 panel=2000"}));
  DestroyHelpInstance(help);
}

TEST_F(ModuleTest, StringsAndMissingTemplatesOfAModule) {
  const TvModule module = Load(TEST_MODULE);
  char text[32];
  EXPECT_EQ(LoadString(0, module, 20, sizeof text, text), 6u);
  EXPECT_STREQ(text, "twenty");
  EXPECT_EQ(LoadString(0, module, 21, sizeof text, text), 0u);  // in the bundle, empty
  EXPECT_EQ(LoadString(0, module, 3, sizeof text, text), 0u);   // no bundle 1
  UseAnswers({});
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, RecordingProc, module, 317, nullptr), 0xFFFFu);
}

TEST(SessionEventTest, StartSessionReportsEveryStartToTheTranscript) {
  UseAnswers({});
  SessionStartRequest request{};  // a length of 0: refused, and still reported
  uint32_t session = 0, process = 0;
  const TvResult rc = StartSession(&request, &session, &process);
  EXPECT_NE(rc, 0u);
  const std::vector<std::string> lines = Machine().TranscriptLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("session program=")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" -> " + std::to_string(rc))) << lines[0];
}

}  // namespace
