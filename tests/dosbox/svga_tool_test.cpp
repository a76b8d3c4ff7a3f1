// SVGA.EXE in DOSBox: the mode data file it leaves for each emulated adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dosbox_machine.h"

namespace {

using dosbox_test::DosboxMachine;
using dosbox_test::MachineOptions;
using dosbox_test::SessionOutcome;

const char* const kData = "C:\\TALVEN\\SVGADATA.PMI";

class SvgaTool : public ::testing::Test {
 protected:
  void SetUp() override { dosbox_test::MakeHeadless(); }
};

// The lines of a mode data file; every line must end with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "last line without CR LF: " << text.substr(start);
    if (end == std::string::npos)
      break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct ToolRun {
  SessionOutcome outcome;
  std::string file;
  std::vector<std::string> lines;
};

// Runs "SVGA.EXE arguments" from a detection script written as the module writes it:
// one line, no line ending.
ToolRun RunTool(const std::string& machineType, const std::string& arguments) {
  MachineOptions options;
  options.dosboxMachine = machineType;
  DosboxMachine machine(options);
  machine.InstallProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
  machine.WriteFile("C:\\TALVEN\\SVGATMP.BAT", "C:\\TALVEN\\SVGA.EXE " + arguments);
  ToolRun run;
  run.outcome = machine.Run("C:\\TALVEN\\SVGATMP.BAT");
  run.file = machine.ReadFile(kData);
  if (run.file != "<missing>")
    run.lines = Lines(run.file);
  return run;
}

bool Has(const std::vector<std::string>& lines, const std::string& mode) {
  return std::find(lines.begin(), lines.end(), "Graphics Mode: " + mode + ".") != lines.end();
}

TEST_F(SvgaTool, S3With2MiBListsEveryGraphicsModeItDrivesOnce) {
  ToolRun run = RunTool("svga_s3", "ON INIT");
  ASSERT_EQ(run.outcome.start, 0u);
  EXPECT_EQ(run.outcome.result, 0);
  ASSERT_FALSE(run.lines.empty());

  const std::regex form(R"(Graphics Mode: ([1-9][0-9]*)x([1-9][0-9]*)x(16|256|32K|64K|16M)\.)");
  std::set<std::string> seen;
  for (const std::string& line : run.lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
    // Text modes (their sizes are in characters, 80 or 132 wide) are left out.
    EXPECT_GE(std::stoi(parts[1]), 320) << line;
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  EXPECT_TRUE(Has(run.lines, "640x480x256"));
  EXPECT_TRUE(Has(run.lines, "1024x768x256"));
  EXPECT_TRUE(Has(run.lines, "800x600x16"));    // 4-bit planar
  EXPECT_TRUE(Has(run.lines, "640x480x32K"));   // 15 bits
  EXPECT_TRUE(Has(run.lines, "1024x768x64K"));  // 1.5 MiB: fits
  EXPECT_TRUE(Has(run.lines, "800x600x16M"));   // 32 bits
  // 1024x768 at 32 bits needs 3 MiB: the adapter marks it unsupported with 2 MiB.
  EXPECT_FALSE(Has(run.lines, "1024x768x16M"));
}

TEST_F(SvgaTool, OnWithoutInitAndLowerCaseWordsWriteTheSameFile) {
  ToolRun init = RunTool("svga_s3", "ON INIT");
  ToolRun on = RunTool("svga_s3", "on");
  ASSERT_EQ(on.outcome.start, 0u);
  EXPECT_EQ(on.outcome.result, 0);
  EXPECT_EQ(on.file, init.file);
}

TEST_F(SvgaTool, OtherMachineTypesGiveOtherModeSets) {
  ToolRun s3 = RunTool("svga_s3", "ON");
  ToolRun noLfb = RunTool("vesa_nolfb", "ON");
  ToolRun oldVbe = RunTool("vesa_oldvbe", "ON");
  for (const ToolRun* run : {&s3, &noLfb, &oldVbe}) {
    ASSERT_EQ(run->outcome.start, 0u);
    EXPECT_EQ(run->outcome.result, 0);
  }
  // Without a linear frame buffer the same modes remain (they are banked).
  EXPECT_EQ(noLfb.file, s3.file);
  // The VBE 1.2 BIOS lists only the modes below 120h: a strict subset of the S3's.
  std::set<std::string> all(s3.lines.begin(), s3.lines.end());
  std::set<std::string> old(oldVbe.lines.begin(), oldVbe.lines.end());
  EXPECT_LT(old.size(), all.size());
  EXPECT_TRUE(std::includes(all.begin(), all.end(), old.begin(), old.end()));
  EXPECT_TRUE(Has(oldVbe.lines, "1024x768x256"));
  EXPECT_TRUE(Has(s3.lines, "1152x864x256"));
  EXPECT_FALSE(Has(oldVbe.lines, "1152x864x256"));
}

TEST_F(SvgaTool, AdapterWithoutVesaBiosGivesErrorlevel2AndNoFile) {
  for (const char* type : {"svga_et4000", "svga_paradise", "vgaonly"}) {
    SCOPED_TRACE(type);
    ToolRun run = RunTool(type, "ON INIT");
    ASSERT_EQ(run.outcome.start, 0u);
    EXPECT_EQ(run.outcome.result, 2);
    EXPECT_EQ(run.file, "<missing>");
  }
}

TEST_F(SvgaTool, WrongArgumentsGiveErrorlevel1AndNoFile) {
  for (const char* arguments : {"", "OFF", "INIT", "ON FOO", "ON INIT INIT", "ONINIT"}) {
    SCOPED_TRACE(arguments);
    ToolRun run = RunTool("svga_s3", arguments);
    ASSERT_EQ(run.outcome.start, 0u);
    EXPECT_EQ(run.outcome.result, 1);
    EXPECT_EQ(run.file, "<missing>");
  }
}

TEST_F(SvgaTool, FoundAlongPathItCreatesTheFolderAndReplacesAnEarlierFile) {
  MachineOptions options;
  options.path = "C:\\TOOLS";
  DosboxMachine machine(options);
  machine.InstallProgram("SVGA.EXE", "C:\\TOOLS\\SVGA.EXE");
  // No \TALVEN yet: the tool makes it.
  SessionOutcome first = machine.Run("SVGA ON");
  ASSERT_EQ(first.start, 0u);
  EXPECT_EQ(first.result, 0);
  std::string fresh = machine.ReadFile(kData);
  ASSERT_NE(fresh, "<missing>");

  // A longer earlier file leaves nothing behind.
  machine.WriteFile(kData, std::string(fresh.size() * 2, 'x'));
  SessionOutcome second = machine.Run("SVGA ON");
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(machine.ReadFile(kData), fresh);
}

TEST_F(SvgaTool, WritesOnTheCurrentDriveWhichIsTheBootDrive) {
  MachineOptions options;
  options.bootDrive = 'D';
  // A folder name with a blank and a percent sign: mounted as it is.
  options.drives = {{'C', "C"}, {'D', "D 50%"}};
  DosboxMachine machine(options);
  machine.InstallProgram("SVGA.EXE", "C:\\TOOLS\\SVGA.EXE");
  machine.WriteFile("D:\\TALVEN\\SVGATMP.BAT", "C:\\TOOLS\\SVGA.EXE ON INIT");
  SessionOutcome outcome = machine.Run("D:\\TALVEN\\SVGATMP.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(Has(Lines(machine.ReadFile("D:\\TALVEN\\SVGADATA.PMI")), "1024x768x256"));
  EXPECT_FALSE(machine.Exists("C:\\TALVEN"));
}

TEST_F(SvgaTool, FileThatCannotBeWrittenGivesErrorlevel3) {
  DosboxMachine machine;
  machine.InstallProgram("SVGA.EXE", "C:\\SVGA.EXE");
  machine.WriteFile("C:\\TALVEN", "a file where the folder should be");
  SessionOutcome outcome = machine.Run("C:\\SVGA.EXE ON");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 3);
  EXPECT_EQ(machine.ReadFile("C:\\TALVEN"), "a file where the folder should be");
}

}  // namespace
