// No answers file, however wrong, makes a run wait forever: each case runs in a child
// process with an alarm as its time limit; the child must end by itself, with status 3
// and a "stuck" line when the answers cannot end the dialog.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window_services.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"
#include "tests/windowing/windowing_machine.h"

namespace {

using windowing_test::Machine;
using windowing_test::UseAnswers;
namespace fs = std::filesystem;

// Answers the close command with nothing, and the OK button too: only Cancel ends it.
uint32_t StubbornProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (m == TV_MSG_CLOSE)
    return 0;
  if (m == TV_MSG_COMMAND && (p1 & 0xFFFF) == 1)
    return 0;
  return DefaultDialogProc(w, m, p1, p2);
}

uint32_t NestingProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (m == TV_MSG_COMMAND && (p1 & 0xFFFF) == 1) {
    RunModalDialog(TV_DESKTOP, TV_DESKTOP, StubbornProc, 0, 316, nullptr);
    return 0;
  }
  return StubbornProc(w, m, p1, p2);
}

// What a child runs; its exit status is 0 when the run ended the way a good answers file
// would end it.
int Stubborn317() {
  return RunModalDialog(TV_DESKTOP, TV_DESKTOP, StubbornProc, 0, 317, nullptr) == 2 ? 0 : 1;
}
int Default317() {
  return RunModalDialog(TV_DESKTOP, TV_DESKTOP, DefaultDialogProc, 0, 317, nullptr) == 2 ? 0 : 1;
}
int Nesting317() {
  return RunModalDialog(TV_DESKTOP, TV_DESKTOP, NestingProc, 0, 317, nullptr) == 2 ? 0 : 1;
}
int TestModule400() {
  TvModule module = 0;
  if (talven::LoadModuleFromHostPath(TEST_MODULE, &module) != 0)
    return 5;
  return RunModalDialog(TV_DESKTOP, TV_DESKTOP, StubbornProc, module, 400, nullptr) == 2 ? 0 : 1;
}
int OkBox() {
  return ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "t", "x", 5, TV_MB_OK) == 1 ? 0 : 1;
}
int FileDialog() {
  FileDialogRequest request{};
  request.size = sizeof request;
  request.initialDrive = "A:";
  std::strcpy(request.fullFile, "*.*");
  ShowFileDialog(TV_DESKTOP, TV_DESKTOP, &request);
  return request.result == 2 ? 0 : 1;
}
int ModeChoice() {
  return talven::ui::Choose("mode", "T", {"640x480x16"}) ? 1 : 0;
}

struct Case {
  const char* name;
  std::vector<std::string> answers;
  int (*body)();
  int status;
  std::string lastLine;  // of the transcript
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Runs the case in a child under a time limit; the child's exit status, or -1 when the
// alarm had to end it.
int RunChild(const Case& c) {
  UseAnswers(c.answers);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // the limit: a child still running then is killed by the signal
    std::_Exit(c.body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    return -1;
  return WEXITSTATUS(status);
}

class NoHangTest : public ::testing::TestWithParam<Case> {};

TEST_P(NoHangTest, TheRunEndsByItself) {
  const Case& c = GetParam();
  EXPECT_EQ(RunChild(c), c.status);
  const std::vector<std::string> lines = Machine().TranscriptLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.lastLine);
}

const Case kCases[] = {
    {"NoAnswersAndCloseIgnored", {}, Stubborn317, 3, "stuck dialog 317"},
    {"NoAnswersCloseEndsIt", {}, Default317, 0, "dialog 317 end code=2"},
    {"ActionForAnotherDialog",
     {"316 press 1"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"316 press 1\""},
    {"ControlThatIsNotThere",
     {"317 press 77"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"317 press 77\""},
    {"CheckOnAPushButton",
     {"317 check 1"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"317 check 1\""},
    {"TypingWithoutAnEntryField",
     {"317 type hello"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"317 type hello\""},
    {"UnknownAction",
     {"317 frobnicate 2"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"317 frobnicate 2\""},
    {"NotAnAction", {"hello world"}, Stubborn317, 3, "stuck dialog 317 action=\"hello world\""},
    {"BoxActionForADialog",
     {"box 402 press 1"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"box 402 press 1\""},
    {"FileActionForADialog",
     {"file C:\\X.EXE"},
     Stubborn317,
     3,
     "stuck dialog 317 action=\"file C:\\\\X.EXE\""},
    {"OkIgnoredUntilAnswersEnd",
     {"317 press 1", "317 press 1"},
     Stubborn317,
     3,
     "stuck dialog 317"},
    {"NestedDialogActionForTheOuterOne",
     {"317 press 1", "317 press 2"},
     Nesting317,
     3,
     "stuck dialog 316 action=\"317 press 2\""},
    {"NestedDialogAnswersUsedUp", {"317 press 1"}, Nesting317, 3, "stuck dialog 316"},
    {"CommentsAndBlankLinesOnly",
     {"# nothing to say", "", "   "},
     Stubborn317,
     3,
     "stuck dialog 317"},
    {"DisabledButton",
     {"400 press 15"},
     TestModule400,
     3,
     "stuck dialog 400 action=\"400 press 15\""},
    {"HiddenButton",
     {"400 press 16"},
     TestModule400,
     3,
     "stuck dialog 400 action=\"400 press 16\""},
    {"UncheckARadioButton",
     {"400 uncheck 13"},
     TestModule400,
     3,
     "stuck dialog 400 action=\"400 uncheck 13\""},
    {"BoxButtonItLacks", {"box 5 press 2"}, OkBox, 3, "stuck box 5 action=\"box 5 press 2\""},
    {"BoxHelpWithoutHelpButton", {"box 5 help"}, OkBox, 3, "stuck box 5 action=\"box 5 help\""},
    {"BoxNotNamedGetsItsDefault",
     {"box 6 press 1"},
     OkBox,
     0,
     "msgbox id=5 style=0x0000 title=\"x\" text=\"t\" -> 1"},
    {"FileDialogGivenADialogAction",
     {"317 press 1"},
     FileDialog,
     3,
     "stuck filedlg action=\"317 press 1\""},
    {"FileDialogAnswersUsedUp",
     {},
     FileDialog,
     0,
     "filedlg title=\"\" drive=\"A:\" file=\"*.*\" -> cancel"},
    {"ChoiceOfTextNotOffered",
     {"choose 9x9x9"},
     ModeChoice,
     3,
     "stuck choose mode action=\"choose 9x9x9\""},
    {"ChoiceOfTheWrongKind",
     {"adapter 1"},
     ModeChoice,
     3,
     "stuck choose mode action=\"adapter 1\""},
    {"ChoiceAnswersUsedUp", {}, ModeChoice, 0, "choose mode title=\"T\" -> cancelled"},
};

INSTANTIATE_TEST_SUITE_P(WrongAnswers, NoHangTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Front end "none": no one to ask ---------------------------------------------------------

// The windows it told of, in the child.
std::vector<std::string> unanswered;

int OkCancelBox() {
  return ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "t", "x", 5, TV_MB_OKCANCEL) == TV_MBID_CANCEL ? 0
                                                                                               : 1;
}
int PreselectedChoice() {
  return talven::ui::Choose("mode", "T", {"640x480x16"}, 0) ? 1 : 0;
}

struct NoOneCase {
  const char* name;
  int (*body)();
  // The child's status: the body's (0: the window got its refusal), or 40 + N when the
  // front end ended the process with status N after telling the host.
  int status;
  std::vector<std::string> told;  // the questions the host heard of, in order
  std::string lastLine;           // of the transcript
};

void PrintTo(const NoOneCase& c, std::ostream* os) {
  *os << c.name;
}

class NoOneToAskTest : public ::testing::TestWithParam<NoOneCase> {};

// Every window that asks is refused at once, and the host hears of it; what only tells
// (a box of one button) goes by as in a script run.
TEST_P(NoOneToAskTest, EachQuestionIsRefusedAndTold) {
  const NoOneCase& c = GetParam();
  fs::remove(Machine().Path("transcript.txt"));
  talven::ui::FrontEndOptions options{"none", {}, Machine().Path("transcript.txt")};
  options.unanswered = [](const talven::ui::UnansweredQuestion& q) {
    unanswered.push_back(q.window + " \"" + q.title + "\"");
  };
  // The child reports what it heard through its status and its last words.
  options.ending = [](int status, const std::string& window) {
    std::fprintf(stderr, "ending %d %s\n", status, window.c_str());
    std::fflush(stderr);
    std::_Exit(40 + status);
  };
  std::string error;
  ASSERT_TRUE(talven::ui::ConfigureFrontEnd(options, error)) << error;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    close(fds[0]);
    const int status = c.body();
    std::string told;
    for (const std::string& window : unanswered)
      told += window + "\n";
    (void)!write(fds[1], told.data(), told.size());
    std::_Exit(status);
  }
  close(fds[1]);
  std::string told;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    told.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by the time limit";
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  std::string expected;
  for (const std::string& window : c.told)
    expected += window + "\n";
  // A child that the front end ended says nothing here: its ending hook spoke.
  if (c.status < 40) {
    EXPECT_EQ(told, expected);
  }
  const std::vector<std::string> lines = Machine().TranscriptLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.lastLine);
  for (const std::string& window : c.told) {
    const std::string line = "unanswered " + window.substr(0, window.find(" \""));
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

const NoOneCase kNoOneCases[] = {
    {"DialogGetsTheCloseCommand",
     Default317,
     0,
     {"dialog 317 \"Monitor Configuration/Selection Utility\""},
     "dialog 317 end code=2"},
    {"DialogThatIgnoresTheClose",
     Stubborn317,
     42,
     {"dialog 317 \"Monitor Configuration/Selection Utility\""},
     "stuck dialog 317"},
    {"BoxThatOnlyTells", OkBox, 0, {}, "msgbox id=5 style=0x0000 title=\"x\" text=\"t\" -> 1"},
    {"BoxThatAsks",
     OkCancelBox,
     0,
     {"box 5 \"x\""},
     "msgbox id=5 style=0x0001 title=\"x\" text=\"t\" -> 2"},
    {"FileDialog",
     FileDialog,
     0,
     {"filedlg \"\""},
     "filedlg title=\"\" drive=\"A:\" file=\"*.*\" -> cancel"},
    {"ChoiceWithAnItemChosenBeforehand",
     PreselectedChoice,
     0,
     {"choose mode \"T\""},
     "choose mode title=\"T\" -> cancelled"},
};

INSTANTIATE_TEST_SUITE_P(FrontEndNone, NoOneToAskTest, ::testing::ValuesIn(kNoOneCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
