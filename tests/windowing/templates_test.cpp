// The module's compiled resources, as the engine builds and reads them: the three dialog
// templates control by control, the string table byte for byte, and help table 900.
// This test program carries resources/kelmaris.rc as its own resources (module 0).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window_services.h"
#include "system/ui/frontend_interface.h"
#include "tests/windowing/windowing_machine.h"

namespace {

using talven::res::ControlKind;
using talven::ui::ControlView;
using talven::ui::DialogView;
namespace res = talven::res;

constexpr uint32_t kVisible = res::kStyleVisible;
constexpr uint32_t kGroup = res::kStyleGroup;
constexpr uint32_t kTab = res::kStyleTabStop;
// Left-aligned, top-aligned text that starts a group (left and top are the zero values).
constexpr uint32_t kStaticText = kVisible | kGroup | res::kTextLeft | res::kTextTop;
// The one text in each of dialogs 316 and 317 whose style adds word breaking uses this; the other
// texts keep kStaticText.
constexpr uint32_t kWordBreak = kStaticText | res::kTextWordBreak;
// The Help buttons carry neither the tab stop nor the group bit, so a bit added to them in the
// script shows up as a style mismatch.
constexpr uint32_t kHelpButton = kVisible | res::kButtonHelp | res::kButtonNoPointerFocus;
// All three dialogs are checked against this one frame style, so a template that needs a different
// one would need its own field in Dialog.
constexpr uint32_t kFrameStyle = kVisible | res::kStyleClipSiblings | res::kStyleSaveBits;

// What one control of a template should look like once built. Positions count from the dialog's
// lower left corner, y growing upward: in dialog 315 the first sentence stands at y 42, and the
// lines that continue it at 34 and 26.
struct Control {
  ControlKind kind;
  uint16_t id;
  // Compared byte for byte with the built control's text, so the '~' in "~OK" and the double
  // blanks in the sentences count.
  std::string text;
  int x, y, width, height;  // dialog units
  uint32_t style;
};

// One expected dialog, which is also the parameter type of TemplateTest. The window style has no
// field here because the three dialogs share kFrameStyle.
struct Dialog {
  uint16_t id;
  std::string title;
  int width, height;  // dialog units
  uint32_t frameFlags;
  // In template order: the test pairs the built controls with these by index, so a reordered
  // control fails even if nothing else about it changed.
  std::vector<Control> controls;
};

// Built at the first call and kept for the life of the program, so it can be asked for while the
// parameterised tests are being registered. Id 0xFFFF marks a control without an id of its own,
// which is why it may occur many times in one dialog.
const std::vector<Dialog>& ExpectedDialogs() {
  static const std::vector<Dialog> dialogs = {
      {315,
       "Hardware Determination",
       240,
       60,
       res::kFrameTitleBar | res::kFrameDialogBorder,
       {
           {ControlKind::Static, 0xFFFF, "Determining hardware configuration.  Your monitor", 10,
            42, 220, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "might go blank.  The installation program will", 10, 34,
            220, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "continue after the  display tests are completed.", 10, 26,
            220, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "Please wait...", 10, 10, 220, 8, kStaticText},
       }},
      {316,
       "Monitor Configuration/Selection Utility Location",
       290,
       140,
       res::kFrameTitleBar | res::kFrameSysMenu | res::kFrameDialogBorder,
       {
           {ControlKind::Static, 0xFFFF,
            "Enter the drive, directory, and full name of your display adapter", 10, 126, 272, 8,
            kStaticText},
           {ControlKind::Static, 0xFFFF,
            "monitor selection utility program.  If it is located on diskette,", 10, 118, 272, 8,
            kStaticText},
           {ControlKind::Static, 0xFFFF, "insert the diskette before selecting OK.", 10, 110, 272,
            8, kWordBreak},
           {ControlKind::Static, 0xFFFF, "", 10, 102, 272, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "After selecting OK, the utility program will start.", 10,
            94, 272, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "", 10, 86, 272, 8, kStaticText},
           {ControlKind::GroupBox, 0xFFFF, "Utility Location", 10, 40, 272, 40, kVisible | kGroup},
           {ControlKind::EntryField, 503, "", 20, 55, 250, 8,
            kVisible | res::kEntryLeft | res::kEntryMargin | res::kEntryAutoScroll | kTab},
           {ControlKind::PushButton, 1, "~OK", 20, 8, 50, 14,
            kVisible | res::kButtonDefault | kTab | kGroup},
           {ControlKind::PushButton, 531, "Locate", 80, 8, 50, 14, kVisible | kTab | kGroup},
           {ControlKind::PushButton, 2, "Cancel", 140, 8, 50, 14, kVisible},
           {ControlKind::PushButton, 502, "Help", 200, 8, 50, 14, kHelpButton},
       }},
      {317,
       "Monitor Configuration/Selection Utility",
       290,
       140,
       res::kFrameTitleBar | res::kFrameSysMenu | res::kFrameDialogBorder,
       {
           {ControlKind::Static, 0xFFFF,
            "Some display adapters include a utility which is used to select", 10, 126, 270, 8,
            kStaticText},
           {ControlKind::Static, 0xFFFF, "the type of monitor attached to your system.", 10, 118,
            270, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "", 10, 110, 270, 8, kWordBreak},
           {ControlKind::Static, 0xFFFF,
            "You may need to use this utility to configure your monitor", 10, 102, 270, 8,
            kStaticText},
           {ControlKind::Static, 0xFFFF, "before installing high-resolution display drivers.", 10,
            94, 270, 8, kStaticText},
           {ControlKind::Static, 0xFFFF, "", 10, 86, 270, 8, kStaticText},
           {ControlKind::Static, 0xFFFF,
            "Select Help for information on when this utility must be used.", 10, 78, 270, 8,
            kStaticText},
           {ControlKind::GroupBox, 0xFFFF, "", 10, 35, 270, 40, kVisible | kGroup},
           {ControlKind::RadioButton, 529, "Install Using Defaults for Monitor Type", 15, 55, 260,
            10, kVisible | res::kButtonAuto | kTab | kGroup},
           {ControlKind::RadioButton, 530, "Install Using Display Adapter Utility Program", 15, 40,
            260, 10, kVisible | res::kButtonAuto},
           {ControlKind::PushButton, 1, "~OK", 25, 8, 75, 14,
            kVisible | res::kButtonDefault | kTab | kGroup},
           {ControlKind::PushButton, 2, "Cancel", 108, 8, 75, 14, kVisible},
           {ControlKind::PushButton, 502, "Help", 190, 8, 75, 14, kHelpButton},
       }},
  };
  return dialogs;
}

// Carries the view out of the dialog procedures, which are plain functions and have no other way
// to hand it to the test. Each test that uses it resets it before it runs a dialog, so that a view
// left by an earlier dialog cannot pass for a new one.
std::optional<DialogView> captured;

// Looks at the dialog as built, then ends it at once.
uint32_t CaptureProc(TvWindow window, uint32_t message, TvMsgParam p1, TvMsgParam p2) {
  // The view is taken before the dialog is dismissed, while the window is still there to be
  // described. The 0 given to DismissDialog is the result that the test expects back from
  // RunModalDialog.
  if (message == TV_MSG_INIT_DIALOG) {
    captured = talven::ui::InspectDialog(window);
    DismissDialog(window, 0);
    return 0;
  }
  // Everything but the initialisation goes to the default handling, so the dialog otherwise
  // behaves as one without special code.
  return DefaultDialogProc(window, message, p1, p2);
}

// GoogleTest finds this function by argument-dependent lookup and uses it to name the parameter in
// its messages; without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Dialog& d, std::ostream* os) {
  *os << "dialog " << d.id;
}

// Needs no set-up of its own: the parameter is one expected dialog, and the test body prepares the
// machine.
class TemplateTest : public ::testing::TestWithParam<Dialog> {};

// Runs the real modal dialog with CaptureProc, which ends it during initialisation, then compares
// the captured view with the table: first the frame, then every control.
TEST_P(TemplateTest, BuildsEveryControlAsWritten) {
  // No answers are needed because the procedure ends the dialog itself. The call still matters, as
  // it creates and selects the test machine at first use and sets up the script front end.
  windowing_test::UseAnswers({});
  const Dialog& expected = GetParam();
  captured.reset();
  // Module 0 supplies the template with the expected id. A result other than 0 means the dialog
  // did not end through CaptureProc, and the checks below would have nothing to look at.
  ASSERT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, CaptureProc, 0, expected.id, nullptr), 0u);
  // Stops the test here if the procedure never saw the initialisation message; the next line would
  // otherwise dereference an empty optional.
  ASSERT_TRUE(captured);
  const DialogView& d = *captured;
  EXPECT_EQ(d.id, expected.id);
  EXPECT_EQ(d.title, expected.title);
  EXPECT_EQ(d.frameFlags, expected.frameFlags);
  // An exact comparison, so an extra style bit fails just as a lacking one does.
  EXPECT_EQ(d.style, kFrameStyle);
  // Two pixels per dialog unit; the templates place the frame at the screen's origin.
  EXPECT_EQ(d.pos.x, 0);
  EXPECT_EQ(d.pos.y, 0);
  // Dialog 315 is 240 by 60 units, so its frame must measure 480 by 120 pixels.
  EXPECT_EQ(d.pos.width, expected.width * 2);
  EXPECT_EQ(d.pos.height, expected.height * 2);
  // Must be an ASSERT: the loop indexes both lists with the same i, and a shorter built list would
  // be read past its end.
  ASSERT_EQ(d.controls.size(), expected.controls.size());
  for (size_t i = 0; i < expected.controls.size(); ++i) {
    // Adds the index to every failure inside the loop. Many controls share the id 0xFFFF, so the
    // id alone would not tell which one differs.
    SCOPED_TRACE("control " + std::to_string(i));
    const Control& e = expected.controls[i];
    const ControlView& c = d.controls[i];
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.text, e.text);
    // Control positions scale by the same factor as the frame: the OK button of 316 at (20, 8), 50
    // by 14 units, comes out at (40, 16), 100 by 28 pixels.
    EXPECT_EQ(c.pos.x, e.x * 2);
    EXPECT_EQ(c.pos.y, e.y * 2);
    EXPECT_EQ(c.pos.width, e.width * 2);
    EXPECT_EQ(c.pos.height, e.height * 2);
    EXPECT_EQ(c.style, e.style);
    EXPECT_TRUE(c.visible);
    EXPECT_FALSE(c.checked);  // neither template sets a radio button
  }
}

// Names each case by its dialog id, as in
// "ModuleDialogs/TemplateTest.BuildsEveryControlAsWritten/315". The ids must therefore stay unique
// in the table, since GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(ModuleDialogs, TemplateTest, ::testing::ValuesIn(ExpectedDialogs()),
                         [](const auto& info) { return std::to_string(info.param.id); });

// Looks at the dialog once its initialisation is over (through a post to itself).
uint32_t CaptureLaterProc(TvWindow window, uint32_t message, TvMsgParam p1, TvMsgParam p2) {
  if (message == TV_MSG_INIT_DIALOG) {
    // The posted message waits in the queue until this handler has returned and the start-up of
    // the dialog is complete. Inspecting right here would show the state before the focus is
    // settled.
    PostMessage(window, TV_MSG_USER, 0, 0);
    return 0;
  }
  // The message posted above comes back here; only now is the view taken, and only then the dialog
  // ended with result 0.
  if (message == TV_MSG_USER) {
    captured = talven::ui::InspectDialog(window);
    DismissDialog(window, 0);
    return 0;
  }
  return DefaultDialogProc(window, message, p1, p2);
}

// Checks the focus that a dialog ends up with when its procedure names no control of its own. It
// needs CaptureLaterProc, because CaptureProc looks too early for that.
TEST(TemplateTest, NoFocusItemSoTheFirstTabStopGetsTheFocus) {
  windowing_test::UseAnswers({});
  // Pairs of dialog id and the control expected to have the focus. 503 is the entry field, the
  // first control of 316 with a tab stop, although texts and a group box stand before it; 529 is
  // the first radio button of 317.
  const std::pair<uint32_t, uint16_t> cases[] = {{316, 503}, {317, 529}, {315, 0}};
  for (const auto& [dialog, control] : cases) {
    captured.reset();
    ASSERT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, CaptureLaterProc, 0, dialog, nullptr), 0u);
    ASSERT_TRUE(captured);
    // Null for dialog 315: its four texts all have the id 0xFFFF, so no control answers to 0.
    const ControlView* c = captured->Control(control);
    // 315 has no tab stop: the dialog itself has the focus.
    EXPECT_EQ(captured->focus, c ? c->handle : captured->handle) << dialog;
    EXPECT_TRUE(captured->visible) << dialog;
  }
}

// The position in the list is the string id, so the order must follow the script: index 6 is "SVGA
// Installation Error". Both the byte-level test and the LoadString test read from this list.
const std::vector<std::string>& ExpectedStrings() {
  static const std::vector<std::string> strings = {
      "The current hardware configuration does not support SVGA",
      "Unable to determine hardware configuration",
      "Unable to resolve module handle",
      "The current hardware configuration does not support the high resolution mode. If you "
      "continue, your video support might be effected. Do you want to continue ?",
      "DOS SVGA Configuration Utility Not Found",
      "The file %s does not exist.",
      "SVGA Installation Error",
      "SVGA Installation Message",
      "Display Driver Install Help",
      "Display Driver Install",
      "Help not available.",
      "Select Monitor Configuration Utility",
      "",
      "",
      "",
      "",
  };
  return strings;
}

// Rebuilds the whole bundle from the expected strings and compares it with the stored resource,
// which pins down the binary layout and not just the texts.
TEST(StringTableTest, BundleOneHoldsTheSixteenStringsInTheirByteForm) {
  windowing_test::Machine();
  std::vector<uint8_t> expected = {0x52, 0x03};  // code page 850
  for (const std::string& s : ExpectedStrings()) {
    // The length byte counts the closing zero: "SVGA Installation Error" has 23 characters and
    // gets 24. A single byte holds at most 255, so a text here may have up to 254 characters.
    expected.push_back(static_cast<uint8_t>(s.size() + 1));
    expected.insert(expected.end(), s.begin(), s.end());
    expected.push_back(0);
  }
  // A bundle holds sixteen consecutive ids and is numbered from 1, so ids 0 to 15 are in bundle 1
  // and id 16 would be the first of bundle 2.
  const auto bundle = talven::ui::QueryResource(0, res::Type::StringBundle, 1);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(*bundle, expected);
  // Ids 0 to 15 are all there is.
  EXPECT_FALSE(talven::ui::QueryResource(0, res::Type::StringBundle, 2));
}

TEST(StringTableTest, LoadStringGivesEveryIdWholeInA260ByteBuffer) {
  windowing_test::Machine();
  const TvAnchor anchor = OpenAnchor();
  for (uint32_t id = 0; id < 16; ++id) {
    char buffer[260];
    // Filled with a visible character first, so that a text LoadString failed to terminate cannot
    // look right because of zeros that happened to be in the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    const uint32_t n = LoadString(anchor, 0, id, sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer), ExpectedStrings()[id]) << "id " << id;
    // The returned length leaves out the closing zero.
    EXPECT_EQ(n, ExpectedStrings()[id].size());
  }
  EXPECT_EQ(CloseAnchor(anchor), 0u);
}

TEST(StringTableTest, LoadStringCutsToTheBufferAndGivesNothingForAnUnknownId) {
  windowing_test::Machine();
  struct Case {
    uint32_t id;
    // The buffer size told to LoadString, with the closing zero included.
    uint32_t length;
    std::string text;
  };
  const Case cases[] = {
      {6, 5, "SVGA"},                      // four characters and the zero
      {6, 1, ""},                          // room for the zero only
      {6, 24, "SVGA Installation Error"},  // exactly fits
      {16, 260, ""},                       // no bundle 2
      {70000, 260, ""},                    // no such id at all
  };
  for (const Case& c : cases) {
    // Larger than the greatest length in the table (260), so that buffer[c.length] below is always
    // a valid element.
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    // The result is the number of characters stored, not the full length of the string: 4 for id 6
    // with length 5, though the whole text has 23.
    EXPECT_EQ(LoadString(0, 0, c.id, c.length, buffer), c.text.size()) << c.id << "/" << c.length;
    EXPECT_EQ(std::string(buffer), c.text);
    // The first byte after the space LoadString was told about must still be the filler. With
    // length 1 the zero goes to buffer[0] and buffer[1] has to stay 'x'.
    EXPECT_EQ(buffer[c.length], 'x') << "nothing is written past the buffer";
  }
  // A module without resources (no such handle) gives "" as well.
  char buffer[8] = "xxxxxxx";
  // Id 1 does exist in module 0, so the empty result here comes from the module handle and not
  // from the id.
  EXPECT_EQ(LoadString(0, 4711, 1, sizeof buffer, buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

TEST(HelpTableTest, Table900HoldsTheTwentyTwoRowsAndItsClosingZero) {
  windowing_test::Machine();
  // Window id, subtable id and extended panel id, in stored order. Window 316 occurs twice, with
  // panels 1315 and 1313; both rows must be kept, and in this order.
  const uint16_t rows[22][3] = {
      {100, 910, 1300}, {300, 920, 1300}, {301, 920, 1301}, {302, 920, 1302}, {303, 920, 1303},
      {304, 920, 1304}, {305, 920, 1305}, {306, 920, 1306}, {307, 920, 1307}, {316, 920, 1315},
      {308, 920, 1308}, {309, 920, 1309}, {311, 920, 1310}, {313, 920, 1311}, {317, 920, 1312},
      {316, 920, 1313}, {256, 920, 1314}, {314, 920, 1311}, {400, 930, 1400}, {401, 930, 1401},
      {402, 930, 1402}, {403, 930, 1403},
  };
  std::vector<uint8_t> expected;
  for (const auto& row : rows) {
    // Each row becomes four 16-bit words; the first is 100, 910, 0xFFFF, 1300.
    res::Put16(expected, row[0]);
    res::Put16(expected, row[1]);  // the subtable id, then the all-ones high half
    res::Put16(expected, 0xFFFF);
    res::Put16(expected, row[2]);
  }
  // A zero where the next window id would be ends the table, which is why the script parser
  // refuses a row with window id 0.
  res::Put16(expected, 0);
  const auto table = talven::ui::QueryResource(0, res::Type::HelpTable, 900);
  ASSERT_TRUE(table);
  // 22 rows of 8 bytes and the closing word make 178 bytes. Checking the size first tells a lost
  // row apart from a wrong value.
  EXPECT_EQ(table->size(), 22u * 8 + 2);
  EXPECT_EQ(*table, expected);
}

TEST(HelpTableTest, SubtablesHoldOnlyTheirItemSizeAndTheClosingZero) {
  windowing_test::Machine();
  // The three subtables that the rows of table 900 refer to.
  for (uint16_t id : {910, 920, 930}) {
    const auto sub = talven::ui::QueryResource(0, res::Type::HelpSubtable, id);
    ASSERT_TRUE(sub) << id;
    // Item size 2 as a 16-bit word, low byte first, followed directly by the zero word that ends
    // the list: there are no items in between.
    EXPECT_EQ(*sub, (std::vector<uint8_t>{2, 0, 0, 0})) << id;
  }
}

}  // namespace
