// No answers file, however wrong, makes a run wait forever: each case runs in a child
// process with an alarm as its time limit; the child must end by itself, with status 3
// and a "stuck" line when the answers cannot end the dialog.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window_services.h"
#include "tests/windowing/test_machine.h"

namespace {

using windowing_test::Machine;

// Answers the close command with nothing, and the OK button too: only Cancel ends it.
uint32_t StubbornProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (m == TV_MSG_CLOSE)
    return 0;
  if (m == TV_MSG_COMMAND && (p1 & 0xFFFF) == 1)
    return 0;
  return DefaultDialogProc(w, m, p1, p2);
}

// Runs 317 (with 316 nested inside on OK when nested is set) in a child under a time
// limit; the child's exit status, or -1 when the alarm had to end it.
int RunChild(const std::vector<std::string>& answers, TvDialogProc proc) {
  Machine().UseAnswers(answers);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // the limit: a child still running then is killed by the signal
    const uint32_t code = RunModalDialog(TV_DESKTOP, TV_DESKTOP, proc, 0, 317, nullptr);
    std::_Exit(code == 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    return -1;
  return WEXITSTATUS(status);
}

uint32_t NestingProc(TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) {
  if (m == TV_MSG_COMMAND && (p1 & 0xFFFF) == 1) {
    RunModalDialog(TV_DESKTOP, TV_DESKTOP, StubbornProc, 0, 316, nullptr);
    return 0;
  }
  return StubbornProc(w, m, p1, p2);
}

struct Case {
  const char* name;
  std::vector<std::string> answers;
  TvDialogProc proc;
  int status;
  std::string lastLine;  // of the transcript
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class NoHangTest : public ::testing::TestWithParam<Case> {};

TEST_P(NoHangTest, TheRunEndsByItself) {
  const Case& c = GetParam();
  EXPECT_EQ(RunChild(c.answers, c.proc), c.status);
  const std::vector<std::string> lines = Machine().TranscriptLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.lastLine);
}

const Case kCases[] = {
    {"NoAnswersAndCloseIgnored", {}, StubbornProc, 3, "stuck dialog 317"},
    {"NoAnswersCloseEndsIt", {}, DefaultDialogProc, 0, "dialog 317 end code=2"},
    {"ActionForAnotherDialog",
     {"316 press 1"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"316 press 1\""},
    {"ControlThatIsNotThere",
     {"317 press 77"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"317 press 77\""},
    {"CheckOnAPushButton",
     {"317 check 1"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"317 check 1\""},
    {"TypingWithoutAnEntryField",
     {"317 type hello"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"317 type hello\""},
    {"UnknownAction",
     {"317 frobnicate 2"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"317 frobnicate 2\""},
    {"NotAnAction", {"hello world"}, StubbornProc, 3, "stuck dialog 317 action=\"hello world\""},
    {"BoxActionForADialog",
     {"box 402 press 1"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"box 402 press 1\""},
    {"FileActionForADialog",
     {"file C:\\X.EXE"},
     StubbornProc,
     3,
     "stuck dialog 317 action=\"file C:\\\\X.EXE\""},
    {"OkIgnoredUntilAnswersEnd",
     {"317 press 1", "317 press 1"},
     StubbornProc,
     3,
     "stuck dialog 317"},
    {"NestedDialogActionForTheOuterOne",
     {"317 press 1", "317 press 2"},
     NestingProc,
     3,
     "stuck dialog 316 action=\"317 press 2\""},
    {"NestedDialogAnswersUsedUp", {"317 press 1"}, NestingProc, 3, "stuck dialog 316"},
    {"CommentsAndBlankLinesOnly",
     {"# nothing to say", "", "   "},
     StubbornProc,
     3,
     "stuck dialog 317"},
};

INSTANTIATE_TEST_SUITE_P(WrongAnswers, NoHangTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
