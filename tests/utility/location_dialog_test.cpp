// Dialog 316 run through the windowing engine from the module's own template, driven by
// the script front end: what OK, Locate and Cancel do, read back from the transcript, the
// detection script and the module's state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scenario_machine.h"
#include "transcript_lines.h"

namespace utility_test {
namespace {

using Lines = std::vector<std::string>;

// After a rejected OK the entry field must read "A:\" again: a second OK shows nothing
// (the text is the reset text), and Locate starts on drive A: (any other text would give
// its own first character). Then Cancel ends the dialog.
const Lines kProveResetThenCancel = {"316 press 1", "316 press 531", "file cancel", "316 press 2"};

Lines Concat(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct OkCase {
  const char* name;
  Lines answers;
  unsigned code;                          // dismissal code of dialog 316
  Lines boxes;                            // every msgbox line, in order
  std::optional<std::string> scriptHead;  // first line of the script, none: not written
  unsigned utilityRequested;
  bool svgaOnPath = true;
};

class LocationOk : public testing::TestWithParam<OkCase> {};

TEST_P(LocationOk, EndsProbesAndWritesAsExpected) {
  const OkCase& c = GetParam();
  ScenarioMachine machine(SvgaOnPath(c.svgaOnPath));
  const ScenarioResult run = machine.Run(c.answers, {"location"});
  ASSERT_EQ(run.exitStatus, 0) << testing::PrintToString(machine.Transcript());

  const Lines transcript = machine.Transcript();
  EXPECT_EQ(run.Value("location code"), std::to_string(c.code));
  EXPECT_EQ(LinesStartingWith(transcript, "msgbox "), c.boxes)
      << testing::PrintToString(transcript);
  EXPECT_EQ(run.Value("utility-requested"), std::to_string(c.utilityRequested));
  // The dialog's anchor is closed again on every way out.
  EXPECT_EQ(run.Value("anchors-opened"), "0");
  // No probe of the dialog ever shows the hard-error box.
  EXPECT_TRUE(LinesStartingWith(transcript, "hard-error-box").empty());

  const auto script = machine.ScriptLines();
  if (c.scriptHead) {
    ASSERT_TRUE(script.has_value());
    ASSERT_FALSE(script->empty());
    EXPECT_EQ(script->front(), *c.scriptHead);
  } else {
    EXPECT_FALSE(script.has_value());
  }
  // Every rejected text returns the entry to "A:\": each Locate then starts on A:.
  for (const std::string& line : LinesStartingWith(transcript, "filedlg ")) {
    EXPECT_TRUE(line.starts_with(FileDialogStart("A:"))) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationOk,
    testing::Values(OkCase{"AtResetText", kProveResetThenCancel, 2, {}, std::nullopt, 0},
                    OkCase{"ThreeCharacters",
                           Concat({"316 type C:\\", "316 press 1"}, kProveResetThenCancel),
                           2,
                           {},
                           std::nullopt,
                           0},
                    OkCase{"LeadingBlankNamesAnEmptyFile",
                           Concat({"316 type \" C:\\UTIL\\MONSET.EXE\"", "316 press 1",
                                   "box 1312 press 1"},
                                  kProveResetThenCancel),
                           2,
                           {NotFoundBoxLine("")},
                           std::nullopt,
                           0},
                    OkCase{"MissingProgram",
                           Concat({"316 type C:\\NOPE.EXE", "316 press 1", "box 1312 press 1"},
                                  kProveResetThenCancel),
                           2,
                           {NotFoundBoxLine("C:\\NOPE.EXE")},
                           std::nullopt,
                           0},
                    // Only the text before the first blank names the program.
                    OkCase{"MissingProgramBeforeAnExistingOne",
                           Concat({"316 type C:\\NOPE.EXE C:\\UTIL\\MONSET.EXE", "316 press 1",
                                   "box 1312 press 1"},
                                  kProveResetThenCancel),
                           2,
                           {NotFoundBoxLine("C:\\NOPE.EXE")},
                           std::nullopt,
                           0},
                    // A drive without a medium reads as missing, with no hard-error box.
                    OkCase{"DriveWithoutMedium",
                           Concat({"316 type A:\\MONSET.EXE", "316 press 1", "box 1312 press 1"},
                                  kProveResetThenCancel),
                           2,
                           {NotFoundBoxLine("A:\\MONSET.EXE")},
                           std::nullopt,
                           0},
                    // The program part exists though the whole line names no file: the script gets
                    // the whole line, arguments included.
                    OkCase{"ExistingProgramWithArguments",
                           {"316 type C:\\UTIL\\MONSET.EXE /M", "316 press 1"},
                           1,
                           {},
                           "C:\\UTIL\\MONSET.EXE /M",
                           1},
                    // A second try after a rejected one starts afresh.
                    OkCase{"ExistingProgramAfterAMissingOne",
                           {"316 type C:\\NOPE.EXE", "316 press 1", "box 1312 press 1",
                            "316 type C:\\UTIL\\MONSET.EXE /M", "316 press 1"},
                           1,
                           {NotFoundBoxLine("C:\\NOPE.EXE")},
                           "C:\\UTIL\\MONSET.EXE /M",
                           1},
                    // SVGA.EXE not along PATH: the script cannot be written; the program was found.
                    OkCase{"ScriptWriteFails",
                           {"316 type C:\\UTIL\\MONSET.EXE /M", "316 press 1", "box 402 press 1"},
                           0xFFFF,
                           {ErrorBoxLine(kCannotDetermine)},
                           std::nullopt,
                           1,
                           false}),
    [](const testing::TestParamInfo<OkCase>& info) { return std::string(info.param.name); });

TEST(LocationDialog, MissingProgramBoxIsExactAndTheEntryIsReset) {
  ScenarioMachine machine;
  const ScenarioResult run =
      machine.Run({"316 type C:\\NOPE.EXE", "316 press 1", "box 1312 press 1", "316 press 531",
                   "file cancel", "316 press 2"},
                  {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  const Lines transcript = machine.Transcript();
  const Lines boxes = LinesStartingWith(transcript, "msgbox ");
  ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(transcript);
  EXPECT_EQ(boxes[0],
            "msgbox id=1312 style=0x6030 title=\"DOS SVGA Configuration Utility Not Found\" "
            "text=\"The file C:\\\\NOPE.EXE does not exist.\" -> 1");
  // The entry reads "A:\" again: Locate starts on drive A:, not on C:.
  const Lines files = LinesStartingWith(transcript, "filedlg ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with(FileDialogStart("A:"))) << files[0];
  EXPECT_EQ(run.Value("location code"), "2");
}

// A program part longer than the box's 260-byte text can hold is shortened in the middle,
// so that the box still names the file; the text fills the buffer and no more.
TEST(LocationDialog, OverlongMissingProgramIsShortenedInTheMiddle) {
  std::string program = "C:\\";
  while (program.size() < 220) {
    program += "LONGDIRECTORY\\";
  }
  program += "TAILNAME.EXE";  // 240 characters or so; the entry takes up to 249
  ASSERT_GT(program.size(), 234u);
  ASSERT_LT(program.size(), 250u);

  ScenarioMachine machine;
  const ScenarioResult run = machine.Run(
      {"316 type " + program, "316 press 1", "box 1312 press 1", "316 press 2"}, {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  const Lines boxes = LinesStartingWith(machine.Transcript(), "msgbox ");
  ASSERT_EQ(boxes.size(), 1u);

  // 234 characters are left for the name: 115 of its start, "...", 116 of its end.
  const std::string shown = program.substr(0, 115) + "..." + program.substr(program.size() - 116);
  ASSERT_EQ(shown.size(), 234u);
  const std::string text = "The file " + shown + " does not exist.";
  ASSERT_EQ(text.size(), 259u);
  EXPECT_EQ(boxes[0], NotFoundBoxLine(shown));
  EXPECT_NE(boxes[0].find("TAILNAME.EXE does not exist."), std::string::npos);
}

TEST(LocationDialog, ProgramPartThatFitsIsShownWhole) {
  // 234 characters: exactly the room there is.
  std::string program = "C:\\";
  program += std::string(234 - 3 - 4, 'X');
  program += ".EXE";
  ASSERT_EQ(program.size(), 234u);
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run(
      {"316 type " + program, "316 press 1", "box 1312 press 1", "316 press 2"}, {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(LinesStartingWith(machine.Transcript(), "msgbox "), Lines{NotFoundBoxLine(program)});
}

struct LocateCase {
  const char* name;
  Lines typed;   // what is typed before each Locate ("" types nothing)
  Lines drives;  // the initial drive of each open-file dialog
};

class LocationLocate : public testing::TestWithParam<LocateCase> {};

TEST_P(LocationLocate, StartsOnTheEntrysFirstCharacter) {
  const LocateCase& c = GetParam();
  Lines answers;
  for (const std::string& typed : c.typed) {
    if (!typed.empty()) {
      answers.push_back("316 type " + typed);
    }
    answers.push_back("316 press 531");
    answers.push_back("file cancel");
  }
  answers.push_back("316 press 2");

  ScenarioMachine machine;
  const ScenarioResult run = machine.Run(answers, {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  const Lines files = LinesStartingWith(machine.Transcript(), "filedlg ");
  ASSERT_EQ(files.size(), c.drives.size()) << testing::PrintToString(machine.Transcript());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(files[i].starts_with(FileDialogStart(c.drives[i]))) << files[i];
  }
  // Nothing is probed or written by Locate.
  EXPECT_TRUE(LinesStartingWith(machine.Transcript(), "msgbox ").empty());
  EXPECT_FALSE(machine.ScriptLines().has_value());
  EXPECT_EQ(run.Value("location code"), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationLocate,
    testing::Values(LocateCase{"ResetTextStartsOnA", {""}, {"A:"}},
                    LocateCase{"DriveOfAPath", {"d:\\tools\\x.exe"}, {"d:"}},
                    // The first character, whatever it is, unchanged.
                    LocateCase{"FirstCharacterOfABareName", {"UTIL.EXE"}, {"U:"}},
                    // The drive of an earlier Locate is never reused.
                    LocateCase{"FreshDriveEachTime", {"d:\\x.exe", "A:\\"}, {"d:", "A:"}}),
    [](const testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

TEST(LocationDialog, LocateOkFillsTheEntryAndOkUsesIt) {
  ScenarioMachine machine;
  const ScenarioResult run =
      machine.Run({"316 press 531", "file C:\\UTIL\\MONSET.EXE", "316 press 1"}, {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  const Lines files = LinesStartingWith(machine.Transcript(), "filedlg ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], FileDialogStart("A:") + Quoted("C:\\UTIL\\MONSET.EXE"));
  EXPECT_EQ(run.Value("location code"), "1");
  const auto script = machine.ScriptLines();
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->front(), "C:\\UTIL\\MONSET.EXE");
}

TEST(LocationDialog, LocateCancelledKeepsTheEntry) {
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run(
      {"316 type C:\\UTIL\\MONSET.EXE /M", "316 press 531", "file cancel", "316 press 1"},
      {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  const Lines files = LinesStartingWith(machine.Transcript(), "filedlg ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with(FileDialogStart("C:"))) << files[0];
  EXPECT_EQ(run.Value("location code"), "1");
  const auto script = machine.ScriptLines();
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->front(), "C:\\UTIL\\MONSET.EXE /M");
}

TEST(LocationDialog, CancelEndsWithTwoAndKeepsUtilityRequested) {
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run({"316 type C:\\UTIL\\MONSET.EXE", "316 press 2"},
                                         {"utility-requested", "1", "location"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Value("location code"), "2");
  EXPECT_EQ(run.Value("utility-requested"), "1");
  EXPECT_EQ(run.Value("anchors-opened"), "0");
  EXPECT_FALSE(machine.ScriptLines().has_value());
  const Lines transcript = machine.Transcript();
  EXPECT_EQ(LinesStartingWith(transcript, "dialog 316 end"), Lines{DialogEndLine(316, 2)});
}

// The close command goes the way of Cancel, through the release of the record.
TEST(LocationDialog, CloseCommandEndsLikeCancel) {
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run({}, {"location"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Value("location code"), "2");
  EXPECT_EQ(run.Value("anchors-opened"), "0");
}

// Two openings, two records and two anchors, each released.
TEST(LocationDialog, EveryOpeningReleasesItsAnchor) {
  ScenarioMachine machine;
  const ScenarioResult run = machine.Run(
      {"316 press 2", "316 type C:\\UTIL\\MONSET.EXE", "316 press 1"}, {"location", "location"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(LinesStartingWith(machine.Transcript(), "dialog 316 end"),
            (Lines{DialogEndLine(316, 2), DialogEndLine(316, 1)}));
  EXPECT_EQ(run.Value("anchors-opened"), "0");
}

}  // namespace
}  // namespace utility_test
