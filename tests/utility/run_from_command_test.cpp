// RunUtilityFromCommand: the host's utility command, checked and written without a dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scenario_machine.h"
#include "transcript_lines.h"

namespace utility_test {
namespace {

using Lines = std::vector<std::string>;

struct CommandCase {
  // Becomes part of the test's name, so it must be unique and free of blanks and punctuation.
  const char* name;
  std::string command;
  Lines answers;
  unsigned result;
  Lines boxes;
  std::optional<std::string> scriptHead;
  unsigned utilityRequested;
  bool svgaOnPath = true;
};

class RunFromCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(RunFromCommand, GivesItsResultAndWritesAsExpected) {
  const CommandCase& c = GetParam();
  ScenarioMachine machine(SvgaOnPath(c.svgaOnPath));
  // UtilityRequested is set beforehand: every call clears it first.
  const ScenarioResult run =
      machine.Run(c.answers, {"utility-requested", "1", "command", c.command});
  // Stops here on a failed start or a killed run, where the values read below would be missing.
  ASSERT_EQ(run.exitStatus, 0) << testing::PrintToString(machine.Transcript());
  const Lines transcript = machine.Transcript();
  EXPECT_EQ(run.Value("command result"), std::to_string(c.result));
  // Compares the whole list, so an unexpected extra box fails a case as well.
  EXPECT_EQ(LinesStartingWith(transcript, "msgbox "), c.boxes)
      << testing::PrintToString(transcript);
  EXPECT_TRUE(LinesStartingWith(transcript, "hard-error-box").empty());
  EXPECT_EQ(run.Value("utility-requested"), std::to_string(c.utilityRequested));
  EXPECT_EQ(run.Value("anchors-opened"), "0");
  const auto script = machine.ScriptLines();
  if (c.scriptHead) {
    ASSERT_TRUE(script.has_value());
    // A script file without lines still has a value, so this guards the call of front().
    ASSERT_FALSE(script->empty());
    // Only the first line is compared; what follows the command is not stated in the table.
    EXPECT_EQ(script->front(), *c.scriptHead);
  } else {
    EXPECT_FALSE(script.has_value());
  }
}

// The first five commands are refused with 1 and leave the flag at 0; a leading blank is enough,
// although the same path without it exists. In the last case the program is found but the script
// is not written: the result is 1 while the flag stays 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFromCommand,
    testing::Values(
        CommandCase{"ResetText", "A:\\", {}, 1, {}, std::nullopt, 0},
        CommandCase{"ThreeCharacters", "C:\\", {}, 1, {}, std::nullopt, 0},
        CommandCase{"MissingProgramShowsNothing", "C:\\NOPE.EXE /M", {}, 1, {}, std::nullopt, 0},
        CommandCase{"DriveWithoutMedium", "A:\\MONSET.EXE", {}, 1, {}, std::nullopt, 0},
        CommandCase{"LeadingBlank", " C:\\UTIL\\MONSET.EXE", {}, 1, {}, std::nullopt, 0},
        CommandCase{"ExistingProgramWithArguments",
                    "C:\\UTIL\\MONSET.EXE /M",
                    {},
                    0,
                    {},
                    "C:\\UTIL\\MONSET.EXE /M",
                    1},
        CommandCase{"ScriptWriteFails",
                    "C:\\UTIL\\MONSET.EXE /M",
                    {"box 402 press 1"},
                    1,
                    {ErrorBoxLine(kCannotDetermine)},
                    std::nullopt,
                    1,
                    false}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace utility_test
