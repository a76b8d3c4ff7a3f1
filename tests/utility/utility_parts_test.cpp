// The utility dialog procedures called message by message over the recording platform:
// the order of their steps and exactly what they pass, which no front end shows (which
// path is probed and with the pop-ups in which state, the open-file request's bytes, the
// anchor's life).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "tests/support/recording_platform.h"
#include "ui/resource_ids.h"
#include "ui/utility_dialogs.h"

namespace utility_parts {
namespace {

using testsupport::kControlBase;
using testsupport::kDialog;
using testsupport::Platform;
using testsupport::Pump;
using testsupport::ResetPlatform;

using Calls = std::vector<std::string>;

// The recorded calls print the dialog handle in decimal, so the expected strings are built from
// the same text.
const std::string kDialogText = std::to_string(kDialog);
// Left open after the message number so that each test adds the two parameters. "0x2, 0x0)"
// completes the post that cancelling dialog 316 makes.
const std::string kPostEnd = "PostMessage(" + kDialogText + ", 0x1000, ";
// A whole call, unlike kPostEnd: the reset carries no parameters. Initialisation posts it, and so
// does an OK that leaves the dialog open.
const std::string kPostReset = "PostMessage(" + kDialogText + ", 0x1F4, 0x0, 0x0)";

// Gives each test a fresh recording platform and module state. The tests call a dialog procedure
// directly and then compare the recorded calls. What the procedure posts stays queued until Pump
// delivers it, so the state between a command and its end can be checked.
class UtilityParts : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    InitModuleState(State);
    // With no help instance, dialog 316 associates nothing. A test that wants the association sets
    // its own value before the initialisation.
    Process.HelpInstance = 0;
    // Set before the strings below, which are stored under this module number. The same 77 comes
    // back in the LoadString and RunModalDialog calls.
    State->ResourceModule = 77;
    Platform().strings[State->ResourceModule] = {{1, "Unable to determine hardware configuration"},
                                                 {4, "DOS SVGA Configuration Utility Not Found"},
                                                 {5, "The file %s does not exist."},
                                                 {6, "SVGA Installation Error"},
                                                 {11, "Select Monitor Configuration Utility"}};
    // The probe finds this path and no other. Tests that need a missing program name a different
    // one.
    Platform().existingPaths = {"C:\\UTIL\\MONSET.EXE"};
  }

  // Initialises dialog 316 and handles its reset, then forgets the calls so far.
  void OpenLocationDialog() {
    // Several tests open the dialog repeatedly, so a post or dismissal left from the previous
    // round must not be taken for one of this round.
    Platform().posted.clear();
    Platform().dismissedWith.reset();
    // The initialisation only posts the reset, and the Pump after it delivers that post. Without
    // it the entry would not yet be set up when the test sends its command.
    UtilityLocationDialogProc(kDialog, TV_MSG_INIT_DIALOG, 0, 0);
    Pump(UtilityLocationDialogProc);
    ASSERT_NE(Platform().windowData, nullptr);
    // Expected lists can then start with the first call the command itself makes.
    Platform().calls.clear();
  }

  // Runs the procedure at once with the bare id as the first parameter. Ending the dialog is a
  // separate, posted message that needs Pump.
  void Command(TvDialogProc procedure, uint32_t id) { procedure(kDialog, TV_MSG_COMMAND, id, 0); }

  // The calls from the first one that starts with from, to the end.
  static Calls From(const std::string& from) {
    const Calls& calls = Platform().calls;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].starts_with(from)) {
        return Calls(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end());
      }
    }
    return {};
  }

  // Copies the matching calls in the order they were made. The size therefore counts them, and an
  // empty result shows that the call was not made at all.
  static Calls Matching(const std::string& prefix) {
    Calls found;
    for (const std::string& call : Platform().calls) {
      if (call.starts_with(prefix)) {
        found.push_back(call);
      }
    }
    return found;
  }
};

TEST_F(UtilityParts, LocationInitialisationAndReset) {
  // Must be set before the initialisation, whose first recorded call uses it.
  Process.HelpInstance = 41;
  UtilityLocationDialogProc(kDialog, TV_MSG_INIT_DIALOG, 0, 0);
  const Calls init = Platform().calls;
  // Centred: the platform's screen is 1024x768 and its windows 580x280.
  const Calls expected = {"AssociateHelpInstance(41, " + kDialogText + ")",
                          "OpenAnchor -> 100",
                          "LoadString(100, 77, 5, 260)",
                          "LoadString(100, 77, 4, 260)",
                          "LoadString(100, 77, 11, 260)",
                          "SetWindowData(" + kDialogText + ", record)",
                          "SetWindowPos(" + kDialogText + ", 3, 222, 244, 0x8E)",
                          kPostReset};
  // Comparing the whole list fixes the order and rules out extra calls. The position is half the
  // screen less half the window: 512 - 290 = 222 and 384 - 140 = 244.
  EXPECT_EQ(init, expected);
  // String 11 goes into the module state and not only into the dialog's record. The open-file
  // request later points at this same buffer.
  EXPECT_STREQ(State->FileDialogTitle, "Select Monitor Configuration Utility");

  Platform().calls.clear();
  Pump(UtilityLocationDialogProc);
  const Calls reset = {"SendItemMessage(" + kDialogText + ", 503, 0x143, 250, 0)",
                       "SetItemText(" + kDialogText + ", 503, \"A:\\\")",
                       "WindowFromId(" + kDialogText + ", 503)",
                       "SetFocus(" + std::to_string(kControlBase + 503) + ")"};
  // The entry is reset to "A:\", one of the texts OK does not probe, so pressing OK straight away
  // only resets again. The focus call takes the control's window handle, kControlBase plus the id,
  // not the id itself.
  EXPECT_EQ(Platform().calls, reset);

  // Cancel: the record, its buffers and the anchor go; the dialog ends with 2.
  Platform().calls.clear();
  // The command releases nothing itself. It posts the end with code 2, and the clean-up runs when
  // Pump delivers it.
  Command(UtilityLocationDialogProc, ID_CANCEL);
  Pump(UtilityLocationDialogProc);
  const Calls cancel = {kPostEnd + "0x2, 0x0)", "SetWindowData(" + kDialogText + ", null)",
                        "CloseAnchor(100)", "DismissDialog(" + kDialogText + ", 0x2)"};
  // The window data is set to null before the anchor is closed, and the dismissal comes last, so
  // the dialog ends with no record attached.
  EXPECT_EQ(Platform().calls, cancel);
  EXPECT_EQ(Platform().openAnchors, 0);
}

TEST_F(UtilityParts, LocationWithoutHelpInstanceAssociatesNothing) {
  UtilityLocationDialogProc(kDialog, TV_MSG_INIT_DIALOG, 0, 0);
  EXPECT_TRUE(Matching("AssociateHelpInstance").empty());
  // Sends the end message directly instead of posting it, which closes the anchor the
  // initialisation opened.
  UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);
}

// Only the program part is probed, with the hard-error pop-ups off around the probe, and
// the script gets the whole line.
TEST_F(UtilityParts, OkProbesOnlyTheProgramPartWithPopupsOff) {
  OpenLocationDialog();
  Platform().entryText = "C:\\UTIL\\MONSET.EXE /M";
  // Starts at 0 so that the 1 checked below can come only from this OK.
  State->UtilityRequested = 0;
  Command(UtilityLocationDialogProc, ID_OK);

  const Calls head = {"QueryItemText(" + kDialogText + ", 503, 250)", "SetHardErrorPopups(0)",
                      "QueryPathInfo(\"C:\\UTIL\\MONSET.EXE\")", "SetHardErrorPopups(1)",
                      "SearchPath(\"SVGA.EXE\")"};
  // Stops the test before the next line would take a range of five calls from a shorter list.
  ASSERT_GE(Platform().calls.size(), head.size());
  EXPECT_EQ(Calls(Platform().calls.begin(), Platform().calls.begin() + 5), head);
  EXPECT_EQ(Matching("QueryPathInfo").size(), 1u);
  // The end is posted after everything else, so the script is complete before the dialog can
  // close.
  EXPECT_EQ(Platform().calls.back(), kPostEnd + "0x1, 0x0)");
  EXPECT_EQ(State->UtilityRequested, 1u);
  // The entry comes first with its arguments, then the SVGA.EXE line. A CR LF separates the two,
  // and none follows the last.
  EXPECT_EQ(Platform().scriptBytes, "C:\\UTIL\\MONSET.EXE /M\r\nC:\\TALVEN\\SVGA.EXE ON");

  Pump(UtilityLocationDialogProc);
  EXPECT_EQ(Platform().dismissedWith, 1u);
  EXPECT_EQ(Platform().openAnchors, 0);
}

TEST_F(UtilityParts, OkWithAMissingProgramShowsTheBoxAndResets) {
  OpenLocationDialog();
  Platform().entryText = "C:\\NOPE.EXE /M";
  // Starts at 1 to show that a missing program withdraws an earlier request.
  State->UtilityRequested = 1;
  Command(UtilityLocationDialogProc, ID_OK);
  const Calls expected = {
      "QueryItemText(" + kDialogText + ", 503, 250)",
      "SetHardErrorPopups(0)",
      "QueryPathInfo(\"C:\\NOPE.EXE\")",
      "SetHardErrorPopups(1)",
      "ShowMessageBox(1, " + kDialogText +
          ", \"The file C:\\NOPE.EXE does not exist.\", \"DOS SVGA Configuration Utility Not "
          "Found\", 1312, 0x6030)",
      kPostReset};
  // The list ends with the reset: no search for SVGA.EXE, no script and no end message. The box
  // text is string 5 with only the program part filled in, and its title is string 4.
  EXPECT_EQ(Platform().calls, expected);
  EXPECT_EQ(State->UtilityRequested, 0u);
  EXPECT_FALSE(Platform().dismissedWith);
  UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);
  EXPECT_EQ(Platform().openAnchors, 0);
}

TEST_F(UtilityParts, OkWithShortTextsResetsSilently) {
  // Lengths 3, 3, 2 and 0: a bare drive root, or anything as short, is not treated as a program.
  for (const char* text : {"A:\\", "C:\\", "ab", ""}) {
    OpenLocationDialog();
    Platform().entryText = text;
    State->UtilityRequested = 1;
    Command(UtilityLocationDialogProc, ID_OK);
    const Calls expected = {"QueryItemText(" + kDialogText + ", 503, 250)", kPostReset};
    // Reading the entry and posting the reset are the only calls, so there is neither a probe nor
    // a box.
    EXPECT_EQ(Platform().calls, expected) << text;
    EXPECT_EQ(State->UtilityRequested, 0u) << text;
    UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);
    Platform().posted.clear();
  }
}

TEST_F(UtilityParts, OkWithAFailingScriptWriteEndsWith0xFFFF) {
  OpenLocationDialog();
  Platform().entryText = "C:\\UTIL\\MONSET.EXE";
  // The program itself exists and passes the probe. The failure comes later, when SVGA.EXE is
  // searched for while the script is prepared.
  Platform().searchResult = TV_ERROR_FILE_NOT_FOUND;
  Command(UtilityLocationDialogProc, ID_OK);
  const Calls boxes = Matching("ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\"Unable to determine hardware configuration\""), std::string::npos);
  EXPECT_NE(boxes[0].find(", " + kDialogText + ", "), std::string::npos);  // owned by 316
  EXPECT_EQ(Platform().calls.back(), kPostEnd + "0xFFFF, 0x0)");
  // The request remains set although the script could not be written. Only the end code tells the
  // two outcomes apart.
  EXPECT_EQ(State->UtilityRequested, 1u);
  Pump(UtilityLocationDialogProc);
  EXPECT_EQ(Platform().dismissedWith, 0xFFFFu);
  EXPECT_EQ(Platform().openAnchors, 0);
}

// A program part too long for the 260-byte text keeps its start and its end around "...",
// and the text fills the buffer exactly; one that fits is shown whole.
TEST_F(UtilityParts, MissingProgramTextIsShortenedToTheBuffer) {
  // The fixed words take 9 + 16 = 25 characters, and a 260-byte text holds 259 and its terminator,
  // so 234 is the longest program shown whole. 235 is the first that must be shortened, and 249 is
  // the most a 250-byte read of the entry can return.
  struct Case {
    size_t length;
    bool shortened;
  };
  for (const Case& c : {Case{234, false}, Case{235, true}, Case{249, true}}) {
    // 3 characters for the root and 8 for "\END.EXE" leave length - 11 for the filler, for example
    // 223 of them for 234. The distinct ending shows that the tail of the name is kept.
    std::string program = "C:\\" + std::string(c.length - 3 - 8, 'D') + "\\END.EXE";
    ASSERT_EQ(program.size(), c.length);
    OpenLocationDialog();
    Platform().entryText = program + " /M";
    Command(UtilityLocationDialogProc, ID_OK);
    const Calls boxes = Matching("ShowMessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    // 115 + 3 + 116 = 234, the same length as the longest name that fits whole.
    const std::string shown =
        c.shortened ? program.substr(0, 115) + "..." + program.substr(program.size() - 116)
                    : program;
    const std::string text = "The file " + shown + " does not exist.";
    EXPECT_LE(text.size(), 259u);
    // All three cases fill the text to 259 characters: 234 exactly, the longer ones through the
    // shortening.
    EXPECT_EQ(text.size() == 259u, c.shortened || c.length == 234);
    EXPECT_NE(boxes[0].find("\"" + text + "\""), std::string::npos) << boxes[0];
    UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);
  }
}

// An entry text and the drive that the open-file request must start on.
struct LocateCase {
  const char* entry;
  const char* drive;
};

// The drive is the first character that is not a blank, with its case kept and a colon added:
// "d:\tools\x.exe" gives "d:" and "   7x" gives "7:". It need not be a letter or be followed by a
// colon. An empty or blank entry falls back to "A:".
TEST_F(UtilityParts, LocateRequestRecord) {
  for (const LocateCase& c : {LocateCase{"A:\\", "A:"}, LocateCase{"d:\\tools\\x.exe", "d:"},
                              LocateCase{"UTIL.EXE", "U:"}, LocateCase{"   7x", "7:"},
                              LocateCase{"", "A:"}, LocateCase{"    ", "A:"}}) {
    OpenLocationDialog();
    Platform().entryText = c.entry;
    Platform().fileDialogWindow = 0;  // not shown: the entry stays
    Command(UtilityLocationDialogProc, ID_LOCATE);
    ASSERT_TRUE(Platform().lastFileRequest.has_value());
    // A copy, because the fields already checked are zeroed in it below.
    FileDialogRequest request = *Platform().lastFileRequest;
    // Compared through the text the platform recorded, as the request itself holds only a pointer
    // to the drive.
    EXPECT_EQ(Platform().lastFileRequestDrive, c.drive) << c.entry;
    EXPECT_EQ(request.size, sizeof(FileDialogRequest));
    EXPECT_EQ(request.flags, 0x109u);
    // Compares addresses: the request must point at the buffer in the module state.
    EXPECT_EQ(request.title, State->FileDialogTitle);
    EXPECT_STREQ(request.fullFile, "*.*");
    // Every byte not named stays 0.
    request.size = 0;
    request.flags = 0;
    request.title = nullptr;
    request.initialDrive = nullptr;
    // Four bytes are "*.*" and its terminator. Any other byte of the name buffer has to be 0
    // already.
    std::memset(request.fullFile, 0, 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&request);
    // Covers the whole record, including padding and fields with no check of their own, so the
    // request must be cleared before it is filled.
    for (size_t i = 0; i < sizeof request; ++i) {
      EXPECT_EQ(bytes[i], 0) << "byte " << i << " of " << c.entry;
    }
    EXPECT_EQ(Platform().entryText, c.entry);  // neither changed nor probed
    EXPECT_TRUE(Matching("QueryPathInfo").empty());
    UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);
  }
#if UINTPTR_MAX == 0xFFFFFFFFu
  // Holds only with 4-byte pointers. In a 64-bit build the pointer fields are wider.
  EXPECT_EQ(sizeof(FileDialogRequest), 328u);
#endif
}

TEST_F(UtilityParts, LocateFillsTheEntryOnlyAfterOk) {
  struct Case {
    TvWindow window;
    uint32_t result;
    bool filled;
  };
  // Filling needs both a dialog that was shown (a window other than 0) and result 1. The second
  // and third cases each break one of these.
  for (const Case& c : {Case{900, 1, true}, Case{900, 0, false}, Case{0, 1, false}}) {
    OpenLocationDialog();
    Platform().entryText = "C:\\X";
    Platform().fileDialogWindow = c.window;
    Platform().fileDialogResult = c.result;
    Command(UtilityLocationDialogProc, ID_LOCATE);
    EXPECT_EQ(Platform().entryText, c.filled ? "C:\\UTIL\\MONSET.EXE" : "C:\\X");
    EXPECT_TRUE(Platform().posted.empty());  // the dialog stays open
    UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);
  }
}

TEST_F(UtilityParts, LocationEndUsesTheLow16BitsAndOtherMessagesGoToTheDefault) {
  OpenLocationDialog();
  UtilityLocationDialogProc(kDialog, TV_MSG_CLOSE, 0, 0);
  // The close message is passed on unchanged and causes no other call, so the procedure does not
  // end the dialog for it.
  EXPECT_EQ(Platform().calls, Calls{"DefaultDialogProc(" + kDialogText + ", 0x29, 0x0)"});
  Platform().calls.clear();
  // A command no control sends is answered without ending the dialog.
  Command(UtilityLocationDialogProc, 77);
  EXPECT_TRUE(Platform().calls.empty());
  // 0xABCD0002 keeps only its low half, giving code 2.
  UtilityLocationDialogProc(kDialog, PrivateMessage, 0xABCD0002, 0);
  EXPECT_EQ(Platform().dismissedWith, 2u);
  EXPECT_EQ(Platform().openAnchors, 0);
}

TEST_F(UtilityParts, RunUtilityFromCommandProbesOnlyTheProgramPart) {
  // Must be a writable buffer, since the line is upper-cased in place.
  char line[260] = "c:\\util\\monset.exe /m";
  // The probe runs before the upper-casing and sees the lower-case spelling, so that spelling has
  // to exist too.
  Platform().existingPaths.insert("c:\\util\\monset.exe");
  EXPECT_EQ(RunUtilityFromCommand(line, 55), 0u);
  const Calls probe = {"SetHardErrorPopups(0)", "QueryPathInfo(\"c:\\util\\monset.exe\")",
                       "SetHardErrorPopups(1)"};
  EXPECT_EQ(Calls(Platform().calls.begin(), Platform().calls.begin() + 3), probe);
  EXPECT_EQ(State->UtilityRequested, 1u);
  EXPECT_STREQ(line, "C:\\UTIL\\MONSET.EXE /M");  // upper-cased by the script writer
}

TEST_F(UtilityParts, RunUtilityFromCommandFailingWriteShowsTheBoxForTheOwner) {
  char line[260] = "C:\\UTIL\\MONSET.EXE";
  Platform().searchResult = TV_ERROR_FILE_NOT_FOUND;
  EXPECT_EQ(RunUtilityFromCommand(line, 55), 1u);
  const Calls boxes = Matching("ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // 55 is the owner passed in, and the box must belong to it.
  EXPECT_TRUE(boxes[0].starts_with("ShowMessageBox(1, 55, ")) << boxes[0];
  EXPECT_EQ(State->UtilityRequested, 1u);
}

// The program is probed first, whatever the line holds; only then is a line end refused,
// as a script that cannot be written (string 1, result 1). Tabs, escapes and other bytes
// go into the script as written.
TEST_F(UtilityParts, RunUtilityFromCommandProbesFirstAndRefusesOnlyLineEnds) {
  struct Case {
    const char* line;
    uint32_t result;
    bool box;            // the string 1 box for the owner
    const char* script;  // the bytes written; none when the script is not opened
  };
  // Lower-case letters are raised even after an escape, so "[1m" is written as "[1M" while the tab
  // and escape bytes stay. A missing program with a line break gives 1 without a box, because the
  // probe fails first. Byte 0x1A is refused in the same way as CR and LF.
  const Case cases[] = {
      {"C:\\UTIL\\MONSET.EXE /X\tY", 0, false,
       "C:\\UTIL\\MONSET.EXE /X\tY\r\nC:\\TALVEN\\SVGA.EXE ON"},
      {"C:\\UTIL\\MONSET.EXE /C:\x1b[1m", 0, false,
       "C:\\UTIL\\MONSET.EXE /C:\x1b[1M\r\nC:\\TALVEN\\SVGA.EXE ON"},
      {"C:\\NOPE.EXE /C:\x1b[1m", 1, false, nullptr},  // missing: silent
      {"C:\\NOPE.EXE /M\r\nDEL C:\\*.*", 1, false, nullptr},
      {"C:\\UTIL\\MONSET.EXE /M\r\nDEL C:\\*.*", 1, true, nullptr},
      {"C:\\UTIL\\MONSET.EXE /M\n", 1, true, nullptr},
      {"C:\\UTIL\\MONSET.EXE /M\x1a", 1, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    // Clears the calls of the previous case so that the counts below belong to one line. The
    // existing path has to be given again afterwards.
    ResetPlatform();
    Platform().existingPaths = {"C:\\UTIL\\MONSET.EXE"};
    char line[260] = {};
    std::strcpy(line, c.line);
    EXPECT_EQ(RunUtilityFromCommand(line, 55), c.result);
    EXPECT_EQ(Matching("QueryPathInfo").size(), 1u);
    EXPECT_EQ(Matching("ShowMessageBox").size(), c.box ? 1u : 0u);
    // A refused line is caught before the file is opened, so no partly written script is left.
    EXPECT_EQ(Matching("OpenFile").size(), c.script ? 1u : 0u);
    if (c.script) {
      EXPECT_EQ(Platform().scriptBytes, c.script);
    }
  }
}

// Dialog 316 the same way: a missing program with an escape in its arguments shows only the
// missing-program box; an existing one with a line break shows string 1 and ends with
// 0xFFFF.
TEST_F(UtilityParts, OkProbesFirstAndRefusesOnlyLineEnds) {
  OpenLocationDialog();
  Platform().entryText = "C:\\NOPE.EXE /C:\x1b[1m";
  Command(UtilityLocationDialogProc, ID_OK);
  Calls boxes = Matching("ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("The file C:\\NOPE.EXE does not exist."), std::string::npos);
  // The missing program leaves the dialog open with a reset, whereas the refused line below ends
  // it.
  EXPECT_EQ(Platform().calls.back(), kPostReset);
  UtilityLocationDialogProc(kDialog, PrivateMessage, 2, 0);

  OpenLocationDialog();
  Platform().entryText = "C:\\UTIL\\MONSET.EXE /M\r\nDEL C:\\*.*";
  Command(UtilityLocationDialogProc, ID_OK);
  boxes = Matching("ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\"Unable to determine hardware configuration\""), std::string::npos);
  // The program was found, but the line break stops the write before the file is opened.
  EXPECT_TRUE(Matching("OpenFile").empty());
  EXPECT_EQ(Platform().calls.back(), kPostEnd + "0xFFFF, 0x0)");
  Pump(UtilityLocationDialogProc);
  EXPECT_EQ(Platform().dismissedWith, 0xFFFFu);

  OpenLocationDialog();
  Platform().entryText = "C:\\UTIL\\MONSET.EXE /X\tY";
  Command(UtilityLocationDialogProc, ID_OK);
  EXPECT_TRUE(Matching("ShowMessageBox").empty());
  EXPECT_EQ(Platform().scriptBytes, "C:\\UTIL\\MONSET.EXE /X\tY\r\nC:\\TALVEN\\SVGA.EXE ON");
  EXPECT_EQ(Platform().calls.back(), kPostEnd + "0x1, 0x0)");
  Pump(UtilityLocationDialogProc);
  EXPECT_EQ(Platform().dismissedWith, 1u);
}

TEST_F(UtilityParts, ChoiceInitialisationCreatesHelpEveryTime) {
  for (int opening = 0; opening < 2; ++opening) {
    Platform().calls.clear();
    // Back to 0 in each round, so the 41 checked below comes from the instance created in that
    // round.
    Process.HelpInstance = 0;
    UtilityChoiceDialogProc(kDialog, TV_MSG_INIT_DIALOG, 0, 0);
    EXPECT_EQ(Matching("CreateHelpInstance").size(), 1u);
    EXPECT_EQ(Matching("AssociateHelpInstance"),
              Calls{"AssociateHelpInstance(41, " + kDialogText + ")"});
    EXPECT_EQ(Process.HelpInstance, 41u);
  }
}

TEST_F(UtilityParts, ChoiceOkRunsDialog316AndMapsItsCode) {
  struct Case {
    uint32_t code316;
    std::optional<uint32_t> posted;  // param1 of PrivateMessage, none: nothing posted
  };
  // Dialog 316's success (1) ends 317 with 0, and its failed write (0xFFFF) ends it with 1. After
  // a cancel (2) nothing is posted, so 317 stays open for another choice.
  for (const Case& c : {Case{1, 0u}, Case{0xFFFF, 1u}, Case{2, std::nullopt}}) {
    ResetPlatform();
    Platform().checkedButtons = {ID_INSTALL_UTILITY};
    Platform().modalResult = c.code316;
    Command(UtilityChoiceDialogProc, ID_OK);
    EXPECT_EQ(Matching("RunModalDialog"), Calls{"RunModalDialog(1, 1, 77, 316)"});
    const Calls posts = Matching("PostMessage");
    if (c.posted) {
      // The decimal digits can follow "0x" because the posted values are only 0 and 1.
      EXPECT_EQ(posts, Calls{kPostEnd + "0x" + std::to_string(*c.posted) + ", 0x0)"});
    } else {
      EXPECT_TRUE(posts.empty());
    }
  }
}

TEST_F(UtilityParts, ChoiceDefaultsClearUtilityRequestedBeforeTheWrite) {
  // Both buttons are set, which automatic radio buttons would not allow, to show which one is
  // asked first.
  Platform().checkedButtons = {ID_INSTALL_DEFAULTS, ID_INSTALL_UTILITY};
  State->UtilityRequested = 1;
  Command(UtilityChoiceDialogProc, ID_OK);
  EXPECT_EQ(State->UtilityRequested, 0u);
  // The defaults script is a single line with INIT and no utility line before it.
  EXPECT_EQ(Platform().scriptBytes, "C:\\TALVEN\\SVGA.EXE ON INIT");
  EXPECT_TRUE(Matching("RunModalDialog").empty());  // 529 wins: 530 is not looked at
  EXPECT_EQ(Matching("QueryButtonCheck"),
            Calls{"QueryButtonCheck(" + std::to_string(kControlBase + 529) + ")"});
  EXPECT_EQ(Matching("PostMessage"), Calls{kPostEnd + "0x0, 0x0)"});
}

TEST_F(UtilityParts, ChoiceOtherCommandsAndTheEnd) {
  Command(UtilityChoiceDialogProc, 531);
  EXPECT_TRUE(Platform().calls.empty());
  Command(UtilityChoiceDialogProc, ID_CANCEL);
  // Cancel here posts 1, the code also used for a failed write, while dialog 316 posts 2 for its
  // own cancel.
  EXPECT_EQ(Platform().calls, Calls{kPostEnd + "0x1, 0x0)"});
  // Only the low 16 bits count: 0x00050001 ends the dialog with 1.
  UtilityChoiceDialogProc(kDialog, PrivateMessage, 0x00050001, 0);
  EXPECT_EQ(Platform().dismissedWith, 1u);
}

}  // namespace
}  // namespace utility_parts
