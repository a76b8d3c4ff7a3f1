// The engine through its services: modal loops (posted, nested, from another thread),
// the default procedure, controls, message boxes, the open-file dialog, the host's choices,
// help, anchors, and the transcript the script front end writes of it all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_services.h"
#include "system/ui/frontend.h"
#include "system/ui/frontend_interface.h"
#include "tests/windowing/windowing_machine.h"

namespace {

using windowing_test::Machine;
using windowing_test::UseAnswers;

constexpr const char* kTitle317 = "Monitor Configuration/Selection Utility";
constexpr const char* kTitle316 = "Monitor Configuration/Selection Utility Location";

// The procedure of the dialog under test, as a std::function so that each test writes its
// own; messages it leaves alone (returns nothing) go to the default procedure.
using Handler = std::function<std::optional<uint32_t>(TvWindow, uint32_t, TvMsgParam)>;
Handler outerHandler;
Handler innerHandler;

uint32_t OuterProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (outerHandler) {
    if (auto r = outerHandler(w, m, p1))
      return *r;
  }
  return DefaultDialogProc(w, m, p1, p2);
}

uint32_t InnerProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (innerHandler) {
    if (auto r = innerHandler(w, m, p1))
      return *r;
  }
  return DefaultDialogProc(w, m, p1, p2);
}

// Dismisses the dialog with the first parameter of TV_MSG_USER, as the module's dialogs do.
std::optional<uint32_t> EndOnUserMessage(TvWindow w, uint32_t m, TvMsgParam p1) {
  if (m != TV_MSG_USER)
    return std::nullopt;
  DismissDialog(w, p1 & 0xFFFF);
  return 0;
}

uint32_t RunDialog(uint32_t dialogId, TvDialogProc proc = OuterProc) {
  return RunModalDialog(TV_DESKTOP, TV_DESKTOP, proc, 0, dialogId, nullptr);
}

class ModalTest : public ::testing::Test {
 protected:
  void TearDown() override {
    outerHandler = nullptr;
    innerHandler = nullptr;
  }
  std::vector<std::string> Transcript() { return Machine().TranscriptLines(); }
};

// ---- Modal loops ------------------------------------------------------------------------

TEST_F(ModalTest, APostFromAnotherThreadEndsTheLoopOfADialogWithoutInput) {
  // 315 takes no input: its loop sleeps on the queue until the other thread's post wakes
  // it. Several rounds, so that the post lands both before and after the loop sleeps.
  for (int round = 0; round < 20; ++round) {
    UseAnswers({});
    std::thread worker;
    outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
      if (m == TV_MSG_INIT_DIALOG) {
        worker = std::thread([w] {
          EXPECT_EQ(SetFocus(w), 0u);
          EXPECT_EQ(PostMessage(w, TV_MSG_USER, 0x10007, 0), 0u);
        });
        return 0;
      }
      return EndOnUserMessage(w, m, p1);
    };
    EXPECT_EQ(RunDialog(315), 7u);
    worker.join();
  }
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{"dialog 315 open x=0 y=0 title=\"Hardware Determination\"",
                                      "dialog 315 end code=7"}));
}

TEST_F(ModalTest, ADismissalFromAnotherThreadWakesTheLoop) {
  UseAnswers({});
  std::thread worker;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG)
      worker = std::thread([w] { DismissDialog(w, 9); });
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(315), 9u);
  worker.join();
}

TEST_F(ModalTest, NestedDialogRunsInsideTheOuterOneAndServesItsQueue) {
  UseAnswers({"317 check 530", "317 press 1", "316 type C:\\UTIL\\MONSET.EXE /M", "316 press 1"});
  TvWindow outer = 0;
  bool outerGotPostDuringInner = false;
  bool innerEnded = false;
  std::string typed;
  innerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      // A post to the outer dialog is dispatched by the inner loop.
      PostMessage(outer, TV_MSG_USER + 1, 0, 0);
      return 0;
    }
    if (m == TV_MSG_COMMAND && (p1 & 0xFFFF) == 1) {
      char buffer[260];
      QueryItemText(w, 503, sizeof buffer, buffer);
      typed = buffer;
      PostMessage(w, TV_MSG_USER, 1, 0);
      return 0;
    }
    return EndOnUserMessage(w, m, p1);
  };
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      outer = w;
      return 0;
    }
    if (m == TV_MSG_USER + 1) {
      outerGotPostDuringInner = !innerEnded;
      return 0;
    }
    if (m == TV_MSG_COMMAND && (p1 & 0xFFFF) == 1) {
      EXPECT_NE(QueryButtonCheck(WindowFromId(w, 530)), 0u);
      const uint32_t code = RunDialog(316, InnerProc);
      innerEnded = true;
      PostMessage(w, TV_MSG_USER, code == 1 ? 0 : 1, 0);
      return 0;
    }
    return EndOnUserMessage(w, m, p1);
  };
  EXPECT_EQ(RunDialog(317), 0u);
  EXPECT_EQ(typed, "C:\\UTIL\\MONSET.EXE /M");
  EXPECT_TRUE(outerGotPostDuringInner);
  EXPECT_EQ(Transcript(), (std::vector<std::string>{
                              std::string("dialog 317 open x=0 y=0 title=\"") + kTitle317 + "\"",
                              std::string("dialog 316 open x=0 y=0 title=\"") + kTitle316 + "\"",
                              "dialog 316 end code=1", "dialog 317 end code=0"}));
}

TEST_F(ModalTest, AMissingTemplateGivesFFFFAndShowsNothing) {
  UseAnswers({});
  bool called = false;
  outerHandler = [&](TvWindow, uint32_t, TvMsgParam) -> std::optional<uint32_t> {
    called = true;
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(999), 0xFFFFu);  // no such dialog
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, OuterProc, 4711, 317, nullptr), 0xFFFFu);
  EXPECT_EQ(RunDialog(0x10000 + 317), 0xFFFFu);  // not an id
  EXPECT_FALSE(called);
  EXPECT_TRUE(Transcript().empty());
}

// What the module's CenterDialog does (ui/placement.cpp), written out again here so that
// the engine is tested on its own.
void Center(TvWindow w) {
  int32_t width = 0, height = 0;
  TvWindowPos pos{};
  QueryScreenSize(&width, &height);
  QueryWindowPos(w, &pos);
  SetWindowPos(w, TV_WINDOW_TOP, width / 2 - pos.width / 2, height / 2 - pos.height / 2, 0, 0,
               TV_SWP_MOVE | TV_SWP_ZORDER | TV_SWP_SHOW | TV_SWP_ACTIVATE);
}

TEST_F(ModalTest, CentredDialog317StandsAt222By244AndTheTranscriptSaysSo) {
  UseAnswers({"317 press 2"});
  TvWindow dialog = 0;
  TvWindowPos pos{};
  uint32_t visibleInInit = 2;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      dialog = w;
      EXPECT_EQ(IsWindowVisible(w), 0u);  // not yet shown
      Center(w);
      visibleInInit = IsWindowVisible(w);
      QueryWindowPos(w, &pos);
      return 0;
    }
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(317), 2u);  // the default procedure ends it with the button's id
  EXPECT_EQ(visibleInInit, 1u);
  EXPECT_EQ(pos.x, 222);
  EXPECT_EQ(pos.y, 244);
  EXPECT_EQ(pos.width, 580);
  EXPECT_EQ(pos.height, 280);
  EXPECT_EQ(IsWindowVisible(dialog), 0u);  // destroyed with its loop
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{
                std::string("dialog 317 open x=222 y=244 title=\"") + kTitle317 + "\"",
                "dialog 317 end code=2"}));
}

TEST_F(ModalTest, DefaultProcedureTurnsCloseIntoCancelAndAButtonIntoItsId) {
  struct Case {
    std::vector<std::string> answers;
    uint32_t code;
  };
  const Case cases[] = {
      {{"317 close"}, 2},
      {{}, 2},  // answers used up: the close command, once
      {{"317 press 1"}, 1},
      {{"317 press 502", "317 press 1"}, 1},  // help without help: nothing happens
  };
  for (const Case& c : cases) {
    UseAnswers(c.answers);
    EXPECT_EQ(RunDialog(317, DefaultDialogProc), c.code) << (c.answers.empty() ? "" : c.answers[0]);
  }
}

TEST_F(ModalTest, ButtonCommandsCarryTheButtonIdInTheLowHalf) {
  UseAnswers({"316 press 531", "316 press 1"});
  std::vector<uint32_t> commands;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
    if (m != TV_MSG_COMMAND)
      return std::nullopt;
    commands.push_back(p1);
    if ((p1 & 0xFFFF) == 1)
      DismissDialog(w, 1);
    return 0;
  };
  EXPECT_EQ(RunDialog(316), 1u);
  EXPECT_EQ(commands, (std::vector<uint32_t>{0x10000 | 531, 0x10000 | 1}));
}

// ---- Controls ------------------------------------------------------------------------------

TEST_F(ModalTest, AutomaticRadioButtonsAreExclusiveWithinTheirGroup) {
  struct Case {
    std::vector<std::string> answers;
    uint32_t check529, check530;
  };
  const Case cases[] = {
      {{"317 press 1"}, 0, 0},
      {{"317 check 529", "317 press 1"}, 1, 0},
      {{"317 check 529", "317 check 530", "317 press 1"}, 0, 1},
      {{"317 check 530", "317 press 529", "317 press 1"}, 1, 0},  // a click sets it too
  };
  for (const Case& c : cases) {
    UseAnswers(c.answers);
    uint32_t got529 = 9, got530 = 9;
    outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
      if (m == TV_MSG_COMMAND) {
        got529 = QueryButtonCheck(WindowFromId(w, 529));
        got530 = QueryButtonCheck(WindowFromId(w, 530));
      }
      return std::nullopt;
    };
    EXPECT_EQ(RunDialog(317), 1u);
    EXPECT_EQ(got529, c.check529) << c.answers.size();
    EXPECT_EQ(got530, c.check530) << c.answers.size();
  }
}

TEST_F(ModalTest, EntryFieldKeepsToItsTextLimit) {
  UseAnswers({"316 type ABCDEFGHIJK", "316 press 1"});
  std::string afterType, cutQuery, afterSet;
  uint32_t limitAnswer = 0, cutLength = 0;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    char buffer[260];
    if (m == TV_MSG_INIT_DIALOG) {
      limitAnswer = SendItemMessage(w, 503, TV_EM_SET_TEXT_LIMIT, 8, 0);
      return 0;
    }
    if (m == TV_MSG_COMMAND) {
      QueryItemText(w, 503, sizeof buffer, buffer);
      afterType = buffer;
      cutLength = QueryItemText(w, 503, 4, buffer);
      cutQuery = buffer;
      SetItemText(w, 503, "0123456789");
      QueryItemText(w, 503, sizeof buffer, buffer);
      afterSet = buffer;
    }
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(316), 1u);
  EXPECT_EQ(limitAnswer, 1u);
  EXPECT_EQ(afterType, "ABCDEFGH");
  EXPECT_EQ(cutQuery, "ABC");
  EXPECT_EQ(cutLength, 3u);
  EXPECT_EQ(afterSet, "01234567");
}

TEST_F(ModalTest, EntryFieldWithoutALimitTakes32Characters) {
  UseAnswers({"316 type " + std::string(40, 'x'), "316 press 1"});
  std::string text;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    if (m == TV_MSG_COMMAND) {
      char buffer[260];
      QueryItemText(w, 503, sizeof buffer, buffer);
      text = buffer;
    }
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(316), 1u);
  EXPECT_EQ(text, std::string(32, 'x'));
}

TEST_F(ModalTest, ControlsAndWindowDataOfALiveDialog) {
  UseAnswers({"316 press 2"});
  int marker = 0;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    if (m != TV_MSG_INIT_DIALOG)
      return std::nullopt;
    EXPECT_EQ(GetWindowData(w), nullptr);
    EXPECT_EQ(SetWindowData(w, &marker), 0u);
    EXPECT_EQ(GetWindowData(w), &marker);
    const TvWindow ok = WindowFromId(w, 1);
    EXPECT_NE(ok, 0u);
    EXPECT_EQ(WindowFromId(w, 4242), 0u);
    TvWindowPos pos{};
    EXPECT_EQ(QueryWindowPos(ok, &pos), 0u);  // from the dialog's lower-left corner
    EXPECT_EQ(pos.x, 40);
    EXPECT_EQ(pos.y, 16);
    EXPECT_EQ(pos.width, 100);
    EXPECT_EQ(pos.height, 28);
    char buffer[16];
    EXPECT_EQ(QueryItemText(w, 1, sizeof buffer, buffer), 3u);
    EXPECT_STREQ(buffer, "~OK");          // the mnemonic stays in the text
    EXPECT_EQ(QueryButtonCheck(ok), 0u);  // not a radio button
    // Its own procedure runs at once on its own thread...
    EXPECT_EQ(SendItemMessage(w, 503, TV_EM_SET_TEXT_LIMIT, 250, 0), 1u);
    // ...and never on another one.
    uint32_t fromOtherThread = 7;
    std::thread([&] {
      fromOtherThread = SendMessage(WindowFromId(w, 503), TV_EM_SET_TEXT_LIMIT, 1, 0);
    }).join();
    EXPECT_EQ(fromOtherThread, 0u);
    return 0;
  };
  EXPECT_EQ(RunDialog(316), 2u);
}

TEST_F(ModalTest, HandlesOfAnEndedDialogNameNothing) {
  UseAnswers({"317 press 2"});
  TvWindow dialog = 0, control = 0;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      dialog = w;
      control = WindowFromId(w, 530);
    }
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(317), 2u);
  TvWindowPos pos{};
  EXPECT_NE(PostMessage(dialog, TV_MSG_USER, 0, 0), 0u);
  EXPECT_NE(QueryWindowPos(control, &pos), 0u);
  EXPECT_EQ(WindowFromId(dialog, 530), 0u);
  EXPECT_NE(DismissDialog(dialog, 1), 0u);
}

// ---- Anchors -----------------------------------------------------------------------------------

TEST(AnchorTest, AnchorsAreCountedPerThread) {
  const TvAnchor a = OpenAnchor();
  EXPECT_NE(a, 0u);
  EXPECT_EQ(OpenAnchor(), a);  // the same thread, the same anchor, one more open
  TvAnchor other = 0;
  TvResult closeOfOther = 0;
  std::thread([&] {
    other = OpenAnchor();
    closeOfOther = CloseAnchor(a);  // not this thread's
    CloseAnchor(other);
  }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, a);
  EXPECT_NE(closeOfOther, 0u);
  EXPECT_EQ(CloseAnchor(a), 0u);
  EXPECT_EQ(CloseAnchor(a), 0u);
  EXPECT_NE(CloseAnchor(a), 0u);  // closed as often as opened
}

// ---- Message boxes
// -------------------------------------------------------------------------------

TEST_F(ModalTest, MessageBoxLineIsWrittenWhenTheBoxCloses) {
  UseAnswers({});
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "Unable to determine hardware configuration",
                           "SVGA Installation Error", 402, 0x5040),
            1u);
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{
                "msgbox id=402 style=0x5040 title=\"SVGA Installation Error\" text=\"Unable to "
                "determine hardware configuration\" -> 1"}));
}

TEST_F(ModalTest, ABoxTakesOnlyTheActionThatNamesIt) {
  UseAnswers({"box 78 press 2", "box 77 press 2"});
  const uint32_t style = TV_MB_OKCANCEL | TV_MB_MOVEABLE;
  // The next action names box 78: box 77 gets its default button and leaves the action.
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "first", "t", 77, style), 1u);
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "second", "t", 78, style), 2u);
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "third", "t", 77, style), 2u);
  // Answers used up: the default button, which may be the second one.
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "fourth", "t", 77, style | TV_MB_DEFBUTTON2),
            2u);
}

TEST_F(ModalTest, MessageBoxTextsAreWrittenAsJsonStrings) {
  UseAnswers({});
  ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "C:\\UTIL \"x\"\t\x81", "T\x01", 5, 0);
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{"msgbox id=5 style=0x0000 title=\"T\\u0001\" "
                                      "text=\"C:\\\\UTIL \\\"x\\\"\\t\xC3\xBC\" -> 1"}));
}

TEST_F(ModalTest, AButtonSetTheEngineLacksIsRefused) {
  UseAnswers({});
  EXPECT_EQ(ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "x", "y", 1, 0x0007), TV_MBID_ERROR);
  EXPECT_TRUE(Transcript().empty());
}

// ---- The open-file dialog
// ------------------------------------------------------------------------

struct FileRequest {
  FileDialogRequest record{};
  explicit FileRequest(const char* drive) {
    record.size = sizeof(FileDialogRequest);
    record.flags = TV_FDS_CENTER | TV_FDS_HELPBUTTON | TV_FDS_OPEN_DIALOG;
    record.title = "Select Monitor Configuration Utility";
    record.initialDrive = drive;
    std::strcpy(record.fullFile, "*.*");
  }
};

TEST_F(ModalTest, FileDialogGivesTheChosenFileFullyQualified) {
  struct Case {
    std::string answer;
    const char* drive;
    uint32_t result;
    std::string file;
    std::string line;
  };
  const Case cases[] = {
      {"file C:\\UTIL\\MONSET.EXE", "A:", 1, "C:\\UTIL\\MONSET.EXE",
       "-> \"C:\\\\UTIL\\\\MONSET.EXE\""},
      {"file MONSET.EXE", "d:", 1, "d:\\MONSET.EXE", "-> \"d:\\\\MONSET.EXE\""},
      {"file \\UTIL\\X.EXE", "U:", 1, "U:\\UTIL\\X.EXE", "-> \"U:\\\\UTIL\\\\X.EXE\""},
      {"file cancel", "A:", 2, "*.*", "-> cancel"},
      {"", "A:", 2, "*.*", "-> cancel"},  // answers used up
  };
  for (const Case& c : cases) {
    UseAnswers(c.answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer});
    FileRequest request(c.drive);
    EXPECT_NE(ShowFileDialog(TV_DESKTOP, TV_DESKTOP, &request.record), 0u);
    EXPECT_EQ(request.record.result, c.result) << c.answer;
    EXPECT_STREQ(request.record.fullFile, c.file.c_str());
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "filedlg title=\"Select Monitor Configuration Utility\" drive=\"" +
                                std::string(c.drive) + "\" file=\"*.*\" " + c.line}));
  }
}

TEST_F(ModalTest, FileDialogRefusesARecordOfTheWrongSize) {
  UseAnswers({"file C:\\X.EXE"});
  FileRequest request("A:");
  request.record.size = 100;
  EXPECT_EQ(ShowFileDialog(TV_DESKTOP, TV_DESKTOP, &request.record), 0u);
  EXPECT_EQ(request.record.result, 0u);
  EXPECT_EQ(ShowFileDialog(TV_DESKTOP, TV_DESKTOP, nullptr), 0u);
  EXPECT_TRUE(Transcript().empty());
}

// ---- The host's choices
// ---------------------------------------------------------------------------

TEST_F(ModalTest, ChoicesAreAnsweredByTextOrNumber) {
  const std::vector<std::string> modes = {"640x480x16", "800x600x256", "1024x768x256"};
  struct Case {
    std::vector<std::string> answers;
    std::string kind;
    std::optional<size_t> preselected;
    std::optional<size_t> chosen;
    std::string line;
  };
  const Case cases[] = {
      {{"choose 800x600x256"}, "mode", {}, 1, "choose mode title=\"T\" -> 2 \"800x600x256\""},
      {{"choose 1024X768X256"}, "mode", {}, 2, "choose mode title=\"T\" -> 3 \"1024x768x256\""},
      {{"adapter 3"}, "adapter", {}, 2, "choose adapter title=\"T\" -> 3 \"1024x768x256\""},
      {{"monitor 1"}, "monitor", 2, 0, "choose monitor title=\"T\" -> 1 \"640x480x16\""},
      {{}, "mode", 2, 2, "choose mode title=\"T\" -> 3 \"1024x768x256\""},
      {{}, "adapter", {}, {}, "choose adapter title=\"T\" -> cancelled"},
  };
  for (const Case& c : cases) {
    UseAnswers(c.answers);
    EXPECT_EQ(talven::ui::Choose(c.kind, "T", modes, c.preselected), c.chosen) << c.line;
    EXPECT_EQ(Transcript(), (std::vector<std::string>{c.line}));
  }
  // Nothing to choose from, or not a kind the host has: cancelled without asking.
  UseAnswers({"choose x"});
  EXPECT_EQ(talven::ui::Choose("mode", "T", {}), std::nullopt);
  EXPECT_EQ(talven::ui::Choose("colour", "T", modes), std::nullopt);
  EXPECT_EQ(talven::ui::Choose("mode", "T", modes, 3), std::nullopt);
  EXPECT_TRUE(Transcript().empty());
}

TEST(FrontEndTest, ConfigurationRefusesWhatCannotWork) {
  Machine();
  std::string error;
  EXPECT_FALSE(talven::ui::ConfigureFrontEnd({"curses", "", ""}, error));
  EXPECT_NE(error.find("curses"), std::string::npos);
  error.clear();
  EXPECT_FALSE(talven::ui::ConfigureFrontEnd(
      {"script", Machine().Dir() / "no-such-answers.txt", ""}, error));
  EXPECT_NE(error.find("no-such-answers.txt"), std::string::npos);
  EXPECT_FALSE(
      talven::ui::ConfigureFrontEnd({"script", "", Machine().Dir() / "no-dir" / "t.txt"}, error));
}

// ---- Alarms, hard errors
// -----------------------------------------------------------------------------

TEST_F(ModalTest, AlarmAndHardErrorBoxGoToTheTranscript) {
  UseAnswers({});
  EXPECT_EQ(Alarm(TV_ALARM_ERROR), 0u);
  EXPECT_NE(Alarm(17), 0u);
  // Drive A: has no medium: with hard-error pop-ups on, the probe shows the box first.
  EXPECT_NE(QueryPathInfo("A:\\MONSET.EXE"), 0u);
  SetHardErrorPopups(TV_HARDERROR_OFF);
  EXPECT_NE(QueryPathInfo("A:\\MONSET.EXE"), 0u);
  SetHardErrorPopups(TV_HARDERROR_ON);
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"alarm", "hard-error-box drive=A"}));
}

}  // namespace

// ---- Events of other threads during a dialog's initialisation ----------------------------

namespace {

// Starts a thread that probes drive A: (no medium, pop-ups on: a hard-error box) and then
// posts TV_MSG_USER with code 7 to the dialog. The caller, still in the dialog's
// initialisation, gives the thread every chance to report first: it yields until the
// report is through or many rounds have passed (the engine holds the report until the
// dialog's open line is out, so then the rounds run out).
std::thread ProbeFromAnotherThread(TvWindow dialog) {
  std::atomic<bool> started{false};
  std::atomic<bool>* reported = new std::atomic<bool>(false);
  std::thread worker([dialog, &started, reported] {
    started = true;
    QueryPathInfo("A:\\MONSET.EXE");
    *reported = true;
    PostMessage(dialog, TV_MSG_USER, 7, 0);
    delete reported;
  });
  while (!started)
    std::this_thread::yield();
  for (int round = 0; round < 20000 && !*reported; ++round)
    std::this_thread::yield();
  return worker;
}

}  // namespace

TEST_F(ModalTest, AnEventAnotherThreadReportsDuringTheInitialisationFollowsTheOpenLine) {
  for (int round = 0; round < 10; ++round) {
    UseAnswers({});
    std::thread worker;
    outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
      if (m == TV_MSG_INIT_DIALOG) {
        worker = ProbeFromAnotherThread(w);
        return 0;
      }
      return EndOnUserMessage(w, m, p1);
    };
    EXPECT_EQ(RunDialog(315), 7u);
    worker.join();
    ASSERT_EQ(Transcript(),
              (std::vector<std::string>{"dialog 315 open x=0 y=0 title=\"Hardware Determination\"",
                                        "hard-error-box drive=A", "dialog 315 end code=7"}))
        << "round " << round;
  }
}

// Only the reporting thread's wait is for the innermost dialog that opens: 315, run from
// 317's initialisation, waits for its thread's post, so that thread's report must not wait
// for 317's open line (it would never come).
TEST_F(ModalTest, AnEventWaitsOnlyForTheInnermostDialogThatOpens) {
  UseAnswers({});
  std::thread worker;
  innerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      worker = ProbeFromAnotherThread(w);
      return 0;
    }
    return EndOnUserMessage(w, m, p1);
  };
  outerHandler = [&](TvWindow, uint32_t m, TvMsgParam) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      EXPECT_EQ(RunDialog(315, InnerProc), 7u);
      return 0;
    }
    return std::nullopt;
  };
  EXPECT_EQ(RunDialog(317), 2u);  // the answers are used up: the close command
  worker.join();
  const std::vector<std::string> lines = Transcript();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "dialog 315 open x=0 y=0 title=\"Hardware Determination\"");
  EXPECT_EQ(lines[1], "hard-error-box drive=A");
  EXPECT_EQ(lines[2], "dialog 315 end code=7");
  EXPECT_TRUE(lines[3].starts_with("dialog 317 open")) << lines[3];
  EXPECT_EQ(lines[4], "dialog 317 end code=2");
}

// A dialog that its initialisation shows (as CenterDialog does) is drawn at that show,
// before the initialisation goes on: dialog 315 waits five seconds inside it and must be on
// the screen meanwhile. The open line carries the position it was shown at, also when the
// initialisation moves it later; a dialog that its initialisation does not show opens once
// the initialisation has been handled. The transcript is read from inside the
// initialisation.
TEST_F(ModalTest, ADialogOpensWhenItsInitialisationShowsIt) {
  struct Case {
    const char* name;
    uint32_t showFlags;  // 0: the initialisation does not show the dialog
    std::vector<std::string> duringInit;
    std::vector<std::string> after;
  };
  const std::string open315 = "dialog 315 open x=30 y=40 title=\"Hardware Determination\"";
  const std::vector<Case> cases = {
      {"centred and shown",
       TV_SWP_MOVE | TV_SWP_ZORDER | TV_SWP_SHOW | TV_SWP_ACTIVATE,
       {open315},
       {open315, "dialog 315 end code=7"}},
      {"shown, then moved in the same call's order",
       TV_SWP_SHOW | TV_SWP_MOVE,
       {open315},
       {open315, "dialog 315 end code=7"}},
      {"moved without a show",
       TV_SWP_MOVE,
       {},
       {"dialog 315 open x=50 y=60 title=\"Hardware Determination\"", "dialog 315 end code=7"}},
  };
  for (const Case& c : cases) {
    UseAnswers({});
    std::vector<std::string> duringInit;
    outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
      if (m == TV_MSG_INIT_DIALOG) {
        EXPECT_EQ(SetWindowPos(w, TV_WINDOW_TOP, 30, 40, 0, 0, c.showFlags), 0u);
        duringInit = Transcript();
        // A later move changes where it is, not the line already written.
        EXPECT_EQ(SetWindowPos(w, TV_WINDOW_TOP, 50, 60, 0, 0, TV_SWP_MOVE), 0u);
        PostMessage(w, TV_MSG_USER, 7, 0);
        return 0;
      }
      return EndOnUserMessage(w, m, p1);
    };
    EXPECT_EQ(RunDialog(315), 7u) << c.name;
    EXPECT_EQ(duringInit, c.duringInit) << c.name;
    EXPECT_EQ(Transcript(), c.after) << c.name;
  }
}

// A show from another thread during the initialisation makes the dialog visible, but the
// front end hears of it on the dialog's own thread, once the initialisation has been handled.
TEST_F(ModalTest, AShowFromAnotherThreadOpensTheDialogAfterItsInitialisation) {
  UseAnswers({});
  std::vector<std::string> duringInit;
  outerHandler = [&](TvWindow w, uint32_t m, TvMsgParam p1) -> std::optional<uint32_t> {
    if (m == TV_MSG_INIT_DIALOG) {
      std::thread([w] {
        EXPECT_EQ(SetWindowPos(w, TV_WINDOW_TOP, 30, 40, 0, 0, TV_SWP_SHOW | TV_SWP_MOVE), 0u);
      }).join();
      EXPECT_NE(IsWindowVisible(w), 0u);
      duringInit = Transcript();
      PostMessage(w, TV_MSG_USER, 7, 0);
      return 0;
    }
    return EndOnUserMessage(w, m, p1);
  };
  EXPECT_EQ(RunDialog(315), 7u);
  EXPECT_TRUE(duringInit.empty());
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{"dialog 315 open x=30 y=40 title=\"Hardware Determination\"",
                                      "dialog 315 end code=7"}));
}

// The creation parameters reach the initialisation message whole, as a pointer the
// procedure can use (in the 64-bit build too, where a stack address needs all 64 bits).
TEST_F(ModalTest, TheCreationParametersReachTheInitialisationWhole) {
  UseAnswers({});
  struct Params {
    int marker = 0;
  } params;
  static_assert(sizeof(TvMsgParam) == sizeof(void*));
  const auto proc = [](TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) -> uint32_t {
    if (m == TV_MSG_INIT_DIALOG) {
      reinterpret_cast<Params*>(p2)->marker = 315;
      DismissDialog(w, 3);
      return 0;
    }
    return DefaultDialogProc(w, m, p1, p2);
  };
  EXPECT_EQ(RunModalDialog(TV_DESKTOP, TV_DESKTOP, proc, 0, 315, &params), 3u);
  EXPECT_EQ(params.marker, 315);
}
