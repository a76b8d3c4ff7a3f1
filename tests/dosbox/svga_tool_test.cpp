// SVGA.EXE in DOSBox: the mode data file it leaves for each emulated adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dosbox_machine.h"
#include "platform/os_services.h"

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
  machine.InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
  machine.WriteOnDrive("C:\\TALVEN\\SVGATMP.BAT", "C:\\TALVEN\\SVGA.EXE " + arguments);
  ToolRun run;
  run.outcome = machine.Run("C:\\TALVEN\\SVGATMP.BAT");
  run.file = machine.ReadOnDrive(kData);
  if (run.file != "<missing>")
    run.lines = Lines(run.file);
  return run;
}

bool Has(const std::vector<std::string>& lines, const std::string& mode) {
  return std::find(lines.begin(), lines.end(), "Graphics Mode: " + mode + ".") != lines.end();
}

// The standard VGA graphics modes, which every VGA BIOS here sets; each adapter's list
// begins with them.
const char* const kVgaModes =
    "320x200x4 640x200x2 320x200x16 640x200x16 640x350x16 640x480x2 640x480x16 320x200x256";

// The VBE 1.2 modes of DOSBox's S3 BIOS that fit 2 MiB, in the BIOS's order.
const char* const kVbe12Modes =
    "640x400x256 640x480x256 800x600x16 800x600x256 1024x768x16 1024x768x256 1280x1024x16 "
    "1280x1024x256 320x200x32768 320x200x65536 320x200x16777216 640x480x32768 640x480x65536 "
    "640x480x16777216 800x600x32768 800x600x65536 800x600x16777216 1024x768x32768 "
    "1024x768x65536";

// The S3's further VBE 2.0 modes that fit 2 MiB.
const char* const kVbe20Modes =
    "320x240x256 320x400x256 320x480x256 320x240x32768 320x400x32768 320x480x32768 "
    "640x400x32768 320x240x65536 320x400x65536 320x480x65536 640x400x65536 320x240x16777216 "
    "320x400x16777216 320x480x16777216 1152x864x256 1152x864x32768 1152x864x65536 "
    "640x400x16777216 848x480x256 848x480x32768 848x480x65536 848x480x16777216";

// One row of docs/dos.md's table of DOSBox's machine types.
struct MachineRow {
  const char* type;
  int errorlevel;      // SVGA.EXE's
  int videoMemoryKiB;  // the adapter's (0: no SVGA adapter)
  std::string modes;   // mode texts in file order, separated by blanks
};

std::string Join(std::initializer_list<const char*> parts) {
  std::string all;
  for (const char* part : parts)
    all += (all.empty() ? "" : " ") + std::string(part);
  return all;
}

const MachineRow kMachineRows[] = {
    {"svga_s3", 0, 2048, Join({kVgaModes, kVbe12Modes, kVbe20Modes})},
    {"vesa_nolfb", 0, 2048, Join({kVgaModes, kVbe12Modes, kVbe20Modes})},
    {"vesa_oldvbe", 0, 2048, Join({kVgaModes, kVbe12Modes})},
    {"svga_et4000", 0, 1024,
     Join({kVgaModes,
           "800x600x16 640x350x256 640x480x256 640x400x256 800x600x256 1024x768x16 "
           "1024x768x256 1280x1024x16"})},
    {"svga_et3000", 0, 512,
     Join({kVgaModes, "800x600x16 640x350x256 640x480x256 800x600x256 1024x768x16"})},
    {"svga_paradise", 0, 512, Join({kVgaModes, "800x600x16 1024x768x16 640x400x256 640x480x256"})},
    {"vgaonly", 2, 0, ""},
    {"ega", 2, 0, ""},
    {"cga", 2, 0, ""},
    {"hercules", 2, 0, ""},
    {"tandy", 2, 0, ""},
    {"pcjr", 2, 0, ""},
};

std::string ModeTexts(const std::vector<std::string>& lines) {
  std::string texts;
  for (const std::string& line : lines) {
    std::string mode = line.substr(std::string("Graphics Mode: ").size());
    mode.pop_back();  // the '.'
    texts += (texts.empty() ? "" : " ") + mode;
  }
  return texts;
}

class SvgaToolOnMachineType : public ::testing::TestWithParam<MachineRow> {
 protected:
  void SetUp() override { dosbox_test::MakeHeadless(); }
};

TEST_P(SvgaToolOnMachineType, ListsExactlyTheModesTheAdapterDrives) {
  const MachineRow& row = GetParam();
  ToolRun run = RunTool(row.type, "ON INIT");
  ASSERT_EQ(run.outcome.start, 0u);
  EXPECT_EQ(run.outcome.result, row.errorlevel);
  if (row.errorlevel != 0) {
    EXPECT_EQ(run.file, "<missing>");
    return;
  }
  EXPECT_EQ(ModeTexts(run.lines), row.modes);

  // Every line in the one form, with the colour count as a full number; none twice; and no
  // mode whose frame (width x height x bits per pixel) exceeds the adapter's memory.
  const std::regex form(
      R"(Graphics Mode: ([1-9][0-9]*)x([1-9][0-9]*)x(2|4|16|256|32768|65536|16777216)\.)");
  const std::map<std::string, uint64_t> bits = {
      {"2", 1}, {"4", 2}, {"16", 4}, {"256", 8}, {"32768", 16}, {"65536", 16}, {"16777216", 24}};
  std::set<std::string> seen;
  for (const std::string& line : run.lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    uint64_t frameBits = std::stoull(parts[1]) * std::stoull(parts[2]) * bits.at(parts[3]);
    EXPECT_LE(frameBits / 8, uint64_t(row.videoMemoryKiB) * 1024) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(, SvgaToolOnMachineType, ::testing::ValuesIn(kMachineRows),
                         [](const ::testing::TestParamInfo<MachineRow>& info) {
                           return std::string(info.param.type);
                         });

TEST_F(SvgaTool, OnWithoutInitAndLowerCaseWordsWriteTheSameFile) {
  ToolRun init = RunTool("svga_s3", "ON INIT");
  ToolRun on = RunTool("svga_s3", "on");
  ASSERT_EQ(on.outcome.start, 0u);
  EXPECT_EQ(on.outcome.result, 0);
  EXPECT_EQ(on.file, init.file);
}

// MODE.COM: ends with the number of the current video mode as its errorlevel
// (INT 10h AH=0Fh; INT 21h AH=4Ch with AL = the mode).
const std::string kModeProgram("\xB4\x0F\xCD\x10\xB4\x4C\xCD\x21", 8);

TEST_F(SvgaTool, TheProbeLeavesTheAdapterInTheModeItFoundIt) {
  // On a VESA adapter and on a chipset (whose modes are each set and read back).
  for (const char* type : {"svga_s3", "svga_et4000"}) {
    SCOPED_TRACE(type);
    MachineOptions options;
    options.dosboxMachine = type;
    DosboxMachine machine(options);
    machine.InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
    machine.WriteOnDrive("C:\\MODE.COM", kModeProgram);
    machine.WriteOnDrive("C:\\TALVEN\\SVGATMP.BAT", "C:\\TALVEN\\SVGA.EXE ON INIT\r\nC:\\MODE.COM");
    SessionOutcome outcome = machine.Run("C:\\TALVEN\\SVGATMP.BAT");
    ASSERT_EQ(outcome.start, 0u);
    EXPECT_EQ(outcome.result, 3);  // colour text mode 3
    EXPECT_NE(machine.ReadOnDrive(kData), "<missing>");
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
  machine.InstallDosProgram("SVGA.EXE", "C:\\TOOLS\\SVGA.EXE");
  // No \TALVEN yet: the tool makes it.
  SessionOutcome first = machine.Run("SVGA ON");
  ASSERT_EQ(first.start, 0u);
  EXPECT_EQ(first.result, 0);
  std::string fresh = machine.ReadOnDrive(kData);
  ASSERT_NE(fresh, "<missing>");

  // A longer earlier file leaves nothing behind.
  machine.WriteOnDrive(kData, std::string(fresh.size() * 2, 'x'));
  SessionOutcome second = machine.Run("SVGA ON");
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(machine.ReadOnDrive(kData), fresh);
}

TEST_F(SvgaTool, WritesOnTheBootDriveWhateverDriveIsCurrent) {
  struct Case {
    char boot;
    const char* script;  // run from the boot drive's \TALVEN
    char current;        // the drive current when the tool runs
  };
  // A utility batch (CALLed, as the detection script does) that ends on another drive.
  for (Case c : {Case{'C', "CALL C:\\UTIL\\TOA.BAT\r\nC:\\TOOLS\\SVGA.EXE ON", 'A'},
                 Case{'D', "C:\r\nC:\\TOOLS\\SVGA.EXE ON INIT", 'C'},
                 Case{'D', "D:\r\nC:\\TOOLS\\SVGA.EXE ON INIT", 'D'}}) {
    SCOPED_TRACE(std::string(1, c.boot) + " current " + c.current);
    MachineOptions options;
    options.bootDrive = c.boot;
    // A folder name with a blank and a percent sign: mounted as it is.
    options.drives = {{'A', "A"}, {'C', "C"}, {'D', "D 50%"}};
    DosboxMachine machine(options);
    machine.InstallDosProgram("SVGA.EXE", "C:\\TOOLS\\SVGA.EXE");
    machine.WriteOnDrive("C:\\UTIL\\TOA.BAT", "@ECHO OFF\r\nA:\r\n");
    std::string script = std::string(1, c.boot) + ":\\TALVEN\\SVGATMP.BAT";
    machine.WriteOnDrive(script, c.script);
    SessionOutcome outcome = machine.Run(script);
    ASSERT_EQ(outcome.start, 0u);
    EXPECT_EQ(outcome.result, 0);
    std::string data = std::string(1, c.boot) + ":\\TALVEN\\SVGADATA.PMI";
    EXPECT_TRUE(Has(Lines(machine.ReadOnDrive(data)), "1024x768x256"));
    for (char other : {'A', 'C', 'D'}) {
      if (other != c.boot) {
        EXPECT_FALSE(machine.ExistsOnDrive(std::string(1, other) + ":\\TALVEN\\SVGADATA.PMI"))
            << other;
      }
    }
  }
}

// Without COMSPEC the tool asks DOS for the boot drive (INT 21h AX=3305h). DOSBox answers
// C: whatever the machine boots from: that is why the session sets COMSPEC.
TEST_F(SvgaTool, WithoutComspecItTakesTheBootDriveDosboxReports) {
  MachineOptions options;
  options.bootDrive = 'D';
  options.drives = {{'C', "C"}, {'D', "D"}};
  DosboxMachine machine(options);
  machine.InstallDosProgram("SVGA.EXE", "D:\\TOOLS\\SVGA.EXE");
  machine.WriteOnDrive("D:\\TALVEN\\SVGATMP.BAT", "SET COMSPEC=\r\nD:\\TOOLS\\SVGA.EXE ON");
  SessionOutcome outcome = machine.Run("D:\\TALVEN\\SVGATMP.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(machine.ExistsOnDrive("C:\\TALVEN\\SVGADATA.PMI"));
  EXPECT_FALSE(machine.ExistsOnDrive("D:\\TALVEN\\SVGADATA.PMI"));
}

// "." in PATH names the boot drive's current directory for the machine's SearchPath and,
// since the session is given the machine's current directories, for DOS too: the path
// found is one the DOS session runs.
TEST_F(SvgaTool, DotInPathFindsWhatTheSessionRuns) {
  MachineOptions options;
  options.path = ".";
  options.currentDirs = {{'C', "TOOLS"}};
  DosboxMachine machine(options);
  machine.InstallDosProgram("SVGA.EXE", "C:\\TOOLS\\SVGA.EXE");
  talven::SelectMachine(machine.Dir());
  char found[260] = {};
  ASSERT_EQ(SearchPath("PATH", "SVGA.EXE", found, sizeof found), 0u);
  EXPECT_STREQ(found, ".\\SVGA.EXE");
  machine.WriteOnDrive("C:\\TALVEN\\SVGATMP.BAT", std::string(found) + " ON INIT");
  SessionOutcome outcome = machine.Run("C:\\TALVEN\\SVGATMP.BAT");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(Has(Lines(machine.ReadOnDrive(kData)), "1024x768x256"));
}

TEST_F(SvgaTool, FileThatCannotBeWrittenGivesErrorlevel3) {
  DosboxMachine machine;
  machine.InstallDosProgram("SVGA.EXE", "C:\\SVGA.EXE");
  machine.WriteOnDrive("C:\\TALVEN", "a file where the folder should be");
  SessionOutcome outcome = machine.Run("C:\\SVGA.EXE ON");
  ASSERT_EQ(outcome.start, 0u);
  EXPECT_EQ(outcome.result, 3);
  EXPECT_EQ(machine.ReadOnDrive("C:\\TALVEN"), "a file where the folder should be");
}

}  // namespace
