// Dialog 317 run through the windowing engine from the module's own template, driven by
// the script front end, with dialog 316 nested in its OK handling.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scenario_machine.h"
#include "transcript_lines.h"

namespace utility_test {
namespace {

using Lines = std::vector<std::string>;

// Whether the detection script runs the utility: then the utility's line comes first and
// the SVGA tool's line second; the default script is the tool's line alone, with INIT.
bool RunsUtility(const Lines& script) {
  if (script.size() == 1 && script.front().ends_with("\\SVGA.EXE ON INIT")) {
    return false;
  }
  EXPECT_EQ(script.size(), 2u);
  return true;
}

struct ChoiceCase {
  const char* name;
  Lines answers;
  unsigned utilityRequestedBefore;
  unsigned code;                      // dismissal code of dialog 317
  Lines ends;                         // "dialog N end" lines, in order
  Lines boxes;                        // every msgbox line, in order
  std::optional<bool> utilityScript;  // none: no script; else whether it runs the utility
  unsigned utilityRequestedAfter;
  bool svgaOnPath = true;
};

class ChoiceDialog : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceDialog, EndsAndWritesAsExpected) {
  const ChoiceCase& c = GetParam();
  ScenarioMachine machine(SvgaOnPath(c.svgaOnPath));
  const ScenarioResult run = machine.Run(
      c.answers, {"utility-requested", std::to_string(c.utilityRequestedBefore), "choice"});
  ASSERT_EQ(run.exitStatus, 0) << testing::PrintToString(machine.Transcript());

  const Lines transcript = machine.Transcript();
  EXPECT_EQ(run.Value("choice code"), std::to_string(c.code));
  Lines ends;
  for (const std::string& line : LinesStartingWith(transcript, "dialog ")) {
    if (line.find(" end ") != std::string::npos) {
      ends.push_back(line);
    }
  }
  EXPECT_EQ(ends, c.ends) << testing::PrintToString(transcript);
  EXPECT_EQ(LinesStartingWith(transcript, "msgbox "), c.boxes)
      << testing::PrintToString(transcript);
  EXPECT_EQ(run.Value("utility-requested"), std::to_string(c.utilityRequestedAfter));
  // Only the help anchor, one per opening of 317, stays open.
  EXPECT_EQ(run.Value("anchors-opened"), "1");

  const auto script = machine.ScriptLines();
  if (c.utilityScript) {
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(RunsUtility(*script), *c.utilityScript) << testing::PrintToString(*script);
  } else {
    EXPECT_FALSE(script.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceDialog,
    testing::Values(
        // The defaults: no utility line, also after an earlier utility run.
        ChoiceCase{"Defaults",
                   {"317 check 529", "317 press 1"},
                   1,
                   0,
                   {DialogEndLine(317, 0)},
                   {},
                   false,
                   0},
        // Utility, Cancel in 316: 317 waits with its buttons as they were; then defaults.
        ChoiceCase{"UtilityCancelledThenDefaults",
                   {"317 check 530", "317 press 1", "316 press 2", "317 check 529", "317 press 1"},
                   0,
                   0,
                   {DialogEndLine(316, 2), DialogEndLine(317, 0)},
                   {},
                   false,
                   0},
        // Utility, then OK in 316 with an existing program: both dialogs end.
        ChoiceCase{
            "UtilityWithExistingProgram",
            {"317 check 530", "317 press 1", "316 type C:\\UTIL\\MONSET.EXE /M", "316 press 1"},
            0,
            0,
            {DialogEndLine(316, 1), DialogEndLine(317, 0)},
            {},
            true,
            1},
        // A script that 316 could not write ends 317 with "do not go on", no further box.
        ChoiceCase{"UtilityScriptFails",
                   {"317 check 530", "317 press 1", "316 type C:\\UTIL\\MONSET.EXE /M",
                    "316 press 1", "box 402 press 1"},
                   0,
                   1,
                   {DialogEndLine(316, 0xFFFF), DialogEndLine(317, 1)},
                   {ErrorBoxLine(kCannotDetermine)},
                   std::nullopt,
                   1,
                   false},
        // OK with neither option: go on, and no script is written here.
        ChoiceCase{
            "NeitherOption", {"317 press 1"}, 0, 0, {DialogEndLine(317, 0)}, {}, std::nullopt, 0},
        // Cancel: do not go on; UtilityRequested as it was.
        ChoiceCase{"Cancel",
                   {"317 check 529", "317 press 2"},
                   1,
                   1,
                   {DialogEndLine(317, 1)},
                   {},
                   std::nullopt,
                   1},
        // The close command goes the way of Cancel.
        ChoiceCase{"CloseCommand", {}, 0, 1, {DialogEndLine(317, 1)}, {}, std::nullopt, 0},
        // The defaults with SVGA.EXE not along PATH: one error box, do not go on.
        ChoiceCase{"DefaultsScriptFails",
                   {"317 check 529", "317 press 1", "box 402 press 1"},
                   1,
                   1,
                   {DialogEndLine(317, 1)},
                   {ErrorBoxLine(kCannotDetermine)},
                   std::nullopt,
                   0,
                   false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(ChoiceDialogFlow, UtilityThenOkWritesTheWholeCommandLine) {
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run(
      {"317 check 530", "317 press 1", "316 type C:\\UTIL\\MONSET.EXE /M", "316 press 1"},
      {"choice"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Value("choice code"), "0");
  const auto script = machine.ScriptLines();
  ASSERT_TRUE(script.has_value());
  ASSERT_FALSE(script->empty());
  EXPECT_EQ(script->front(), "C:\\UTIL\\MONSET.EXE /M");
  // Dialog 316 opened on top of 317 and ended first.
  const Lines dialogs = LinesStartingWith(machine.Transcript(), "dialog ");
  ASSERT_EQ(dialogs.size(), 4u) << testing::PrintToString(dialogs);
  EXPECT_TRUE(dialogs[0].starts_with("dialog 317 open "));
  EXPECT_TRUE(dialogs[1].starts_with("dialog 316 open "));
  EXPECT_EQ(dialogs[2], DialogEndLine(316, 1));
  EXPECT_EQ(dialogs[3], DialogEndLine(317, 0));
}

// A failing help service (here: the help library is missing) shows its box once per
// opening of 317, before the dialog is shown; the dialog still works, without help.
TEST(ChoiceDialogFlow, HelpFailureBoxOncePerOpening) {
  ScenarioMachine machine(WithoutHelpLibrary());
  const ScenarioResult run =
      machine.Run({"317 press 2", "317 check 529", "317 press 1"}, {"choice", "choice"});
  ASSERT_EQ(run.exitStatus, 0);
  const Lines transcript = machine.Transcript();
  EXPECT_EQ(LinesStartingWith(transcript, "msgbox "),
            (Lines{HelpFailureBoxLine(), HelpFailureBoxLine()}))
      << testing::PrintToString(transcript);
  EXPECT_EQ(LinesStartingWith(transcript, "dialog 317 end"),
            (Lines{DialogEndLine(317, 1), DialogEndLine(317, 0)}));
  EXPECT_EQ(run.Value("help-instance"), "0");
  // Each opening's box comes before the dialog is shown.
  size_t boxesSinceOpening = 0;
  size_t openings = 0;
  for (const std::string& line : transcript) {
    if (line.starts_with("msgbox ")) {
      ++boxesSinceOpening;
    } else if (line.starts_with("dialog 317 open ")) {
      EXPECT_EQ(boxesSinceOpening, 1u) << line;
      boxesSinceOpening = 0;
      ++openings;
    }
  }
  EXPECT_EQ(openings, 2u);
}

// With a working help service the dialogs are tied to the help instance: the Help button
// of each shows the extended help panel that help table 900 gives for it.
TEST(ChoiceDialogFlow, HelpInstanceIsCreatedAndAssociated) {
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run({"317 press 502", "317 check 530", "317 press 1",
                                          "316 press 502", "316 press 2", "317 press 2"},
                                         {"choice"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Value("help-instance"), "1");
  const Lines transcript = machine.Transcript();
  EXPECT_TRUE(LinesStartingWith(transcript, "msgbox ").empty());
  EXPECT_EQ(LinesStartingWith(transcript, "help "),
            (Lines{"help window=317 panel=1312", "help window=316 panel=1315"}))
      << testing::PrintToString(transcript);
}

}  // namespace
}  // namespace utility_test
