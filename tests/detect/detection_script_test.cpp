// The detection script writer, byte for byte, on temporary machines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "detect/detection_script.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "tests/detect/detect_machine.h"

namespace {

using detect_test::DetectMachine;
using detect_test::MachineOptions;
using detect_test::TestMachine;

const char kScript[] = "C:\\TALVEN\\SVGATMP.BAT";
const char kTool[] = "C:\\TOOLS\\SVGA.EXE";

// Boot prepares a machine on which a call succeeds, and each test changes one condition. Refusals
// before the script is opened must leave both an earlier script and the caller's command
// untouched; failures after the open may not.
class DetectionScriptTest : public ::testing::Test {
 protected:
  // A machine whose PATH names C:\TOOLS, where SVGA.EXE lies, and whose C:\TALVEN exists.
  void Boot(MachineOptions options = {}) {
    // Only an empty PATH gets the default, so a test can name another folder. The copy of the tool
    // in C:\TOOLS is then off the PATH and must not be picked up.
    if (options.path.empty())
      options.path = "C:\\TOOLS";
    machine_ = std::make_unique<TestMachine>(DetectMachine(options));
    machine_->WriteOnDrive(kTool, "MZ tool");
    machine_->MakeDirOnDrive("C:\\TALVEN");
    testsupport::Select(*machine_);
    // The state is set up after the machine is selected because it depends on it: with boot drive
    // D, ScriptPath begins with D:.
    InitModuleState(State);
  }

  // Reads drive C only; a test with another boot drive has to read its script by full path.
  std::string Script() const { return machine_->ReadOnDrive(kScript); }

  // Null until Boot or the test itself fills it, so Script must not be called earlier.
  std::unique_ptr<TestMachine> machine_;
};

// UtilityRequested alone selects the form. A command passed while it is 0 is neither written nor
// upper-cased, which is why a null pointer is accepted in the next test.
TEST_F(DetectionScriptTest, OneLineFormIgnoresAPassedCommand) {
  Boot();
  char command[] = "a:\\monsel.bat";
  State->UtilityRequested = 0;
  ASSERT_EQ(WriteDetectionScript(command), 0u);
  EXPECT_EQ(Script(), "C:\\TOOLS\\SVGA.EXE ON INIT");
  EXPECT_STREQ(command, "a:\\monsel.bat") << "the command is not looked at";
}

TEST_F(DetectionScriptTest, OneLineFormWithoutCommand) {
  Boot();
  ASSERT_EQ(WriteDetectionScript(nullptr), 0u);
  EXPECT_EQ(Script(), "C:\\TOOLS\\SVGA.EXE ON INIT");
}

// Drive A: is not among the machine's drives, yet the call succeeds: the utility need not exist
// when the script is written. The 40 bytes are 18 for the CALL line, 2 for its line end and 20 for
// the tool line, which has no line end.
TEST_F(DetectionScriptTest, TwoLineFormOfTheDocumentedExample) {
  MachineOptions options;
  options.drives = {'C', 'D'};
  options.path = "D:\\TOOLS";
  Boot(options);
  machine_->WriteOnDrive("D:\\TOOLS\\SVGA.EXE", "MZ tool");
  char command[] = "a:\\monsel.bat";
  State->UtilityRequested = 1;
  ASSERT_EQ(WriteDetectionScript(command), 0u);
  std::string expected = "CALL A:\\MONSEL.BAT\r\nD:\\TOOLS\\SVGA.EXE ON";
  EXPECT_EQ(expected.size(), 40u);
  EXPECT_EQ(Script(), expected);
  EXPECT_STREQ(command, "A:\\MONSEL.BAT") << "the caller's text is upper-cased in place";
}

struct UtilityLineCase {
  const char* command;
  const char* upperCommand;  // the caller's text after the call
  bool called;               // the line begins with "CALL "
};

// Without this, a failing case would be printed as the raw bytes of the struct. It has to stay in
// the namespace of the type for GoogleTest to find it.
void PrintTo(const UtilityLineCase& c, std::ostream* os) {
  *os << c.command;
}

class UtilityLineTest : public DetectionScriptTest,
                        public ::testing::WithParamInterface<UtilityLineCase> {};

// The command is copied into a string because the call upper-cases it in place, and a literal may
// not be written to.
TEST_P(UtilityLineTest, FirstLineThenToolLineWithoutLineEnd) {
  Boot();
  std::string command = GetParam().command;
  State->UtilityRequested = 1;
  ASSERT_EQ(WriteDetectionScript(command.data()), 0u);
  std::string firstLine = std::string(GetParam().called ? "CALL " : "") + GetParam().upperCommand;
  EXPECT_EQ(Script(), firstLine + "\r\n" + kTool + " ON");
  EXPECT_EQ(command, GetParam().upperCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UtilityLineTest,
    ::testing::Values(
        // lower-case batch file at the end
        UtilityLineCase{"a:\\monsel.bat", "A:\\MONSEL.BAT", true},
        // ".BAT" inside a directory name counts as well
        UtilityLineCase{"D:\\X.BATCH\\UTIL.EXE", "D:\\X.BATCH\\UTIL.EXE", true},
        UtilityLineCase{"d:\\x.bAtch\\util.exe /m", "D:\\X.BATCH\\UTIL.EXE /M", true},
        // no ".BAT": the command alone
        UtilityLineCase{"A:\\UTIL.EXE /S", "A:\\UTIL.EXE /S", false},
        UtilityLineCase{"a:\\bat\\util.com", "A:\\BAT\\UTIL.COM", false},
        UtilityLineCase{"a:\\util.ba", "A:\\UTIL.BA", false}));

// The old file has 1002 bytes; if it were overwritten without being cut, its tail would follow the
// new line.
TEST_F(DetectionScriptTest, LongerEarlierScriptIsReplacedToTheNewLength) {
  Boot();
  machine_->WriteOnDrive(kScript, std::string(1000, 'x') + "\r\n");
  ASSERT_EQ(WriteDetectionScript(nullptr), 0u);
  EXPECT_EQ(Script(), "C:\\TOOLS\\SVGA.EXE ON INIT");
}

// Boot is not used because it would put the tool in C:\TOOLS. That folder exists but is empty, and
// the copies in the current directory and the root are decoys. C:\TALVEN exists, so the failure
// comes from the search and not from opening the script.
TEST_F(DetectionScriptTest, ToolOnlyInTheCurrentDirectoryIsNotFound) {
  MachineOptions options;
  options.path = "C:\\TOOLS";
  options.currentDirs['C'] = "WORK";
  machine_ = std::make_unique<TestMachine>(DetectMachine(options));
  machine_->MakeDirOnDrive("C:\\TOOLS");
  machine_->MakeDirOnDrive("C:\\TALVEN");
  machine_->WriteOnDrive("C:\\WORK\\SVGA.EXE", "MZ tool");
  machine_->WriteOnDrive("C:\\SVGA.EXE", "MZ tool");
  testsupport::Select(*machine_);
  InitModuleState(State);

  char command[] = "a:\\monsel.bat";
  State->UtilityRequested = 1;
  EXPECT_NE(WriteDetectionScript(command), 0u);
  EXPECT_FALSE(machine_->ExistsOnDrive(kScript)) << "no script is written";
  EXPECT_STREQ(command, "a:\\monsel.bat") << "the command is not converted";

  // An earlier script stays as it was.
  machine_->WriteOnDrive(kScript, "EARLIER");
  EXPECT_NE(WriteDetectionScript(command), 0u);
  EXPECT_EQ(Script(), "EARLIER");
}

// The script follows the boot drive, not the drive of the tool. Boot also makes C:\TALVEN, so a
// script wrongly sent to C: would be created there and caught by the last check.
TEST_F(DetectionScriptTest, BootDriveDGetsTheScript) {
  MachineOptions options;
  options.bootDrive = 'D';
  options.drives = {'C', 'D'};
  options.path = "C:\\TOOLS";
  Boot(options);
  machine_->MakeDirOnDrive("D:\\TALVEN");
  ASSERT_EQ(WriteDetectionScript(nullptr), 0u);
  EXPECT_STREQ(State->Literals.ScriptPath, "D:\\TALVEN\\SVGATMP.BAT");
  EXPECT_EQ(machine_->ReadOnDrive("D:\\TALVEN\\SVGATMP.BAT"), "C:\\TOOLS\\SVGA.EXE ON INIT");
  EXPECT_FALSE(machine_->ExistsOnDrive(kScript));
}

// Here the tool is found and the open is what fails, since the script's folder is absent. The
// command staying in lower case shows that conversion comes after a successful open.
TEST_F(DetectionScriptTest, ScriptThatCannotBeOpenedLeavesTheCommand) {
  MachineOptions options;
  options.path = "C:\\TOOLS";
  machine_ = std::make_unique<TestMachine>(DetectMachine(options));
  machine_->WriteOnDrive(kTool, "MZ tool");  // and no C:\TALVEN
  testsupport::Select(*machine_);
  InitModuleState(State);
  char command[] = "a:\\monsel.bat";
  State->UtilityRequested = 1;
  EXPECT_NE(WriteDetectionScript(command), 0u);
  EXPECT_STREQ(command, "a:\\monsel.bat");
  EXPECT_FALSE(machine_->ExistsOnDrive(kScript));
}

// A line break in the command would put lines of its own into the script, which DOS
// would run, and the end-of-file byte 26 would end the batch file before the tool's line:
// such a command is refused before anything is opened, and the earlier script stays.
TEST_F(DetectionScriptTest, LineEndsInTheCommandAreRefused) {
  const char* commands[] = {"A:\\MONSEL.EXE /S\r\nMOUNT E /", "A:\\MONSEL.EXE\nDEL C:\\*.*",
                            "A:\\MONSEL.EXE\r", "A:\\MONSEL.EXE /S\x1a", "\x1a"};
  for (const char* text : commands) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    Boot();
    machine_->WriteOnDrive(kScript, "EARLIER");
    std::string command = text;
    State->UtilityRequested = 1;
    EXPECT_EQ(WriteDetectionScript(command.data()), static_cast<uint32_t>(TV_ERROR_INVALID_NAME));
    EXPECT_EQ(Script(), "EARLIER");
    EXPECT_EQ(command, text) << "not converted";
  }
}

// Every other byte is the command's own and goes into its line as written: a tab between
// DOS arguments, an escape, DEL, other control bytes, bytes of code page 850.
TEST_F(DetectionScriptTest, OtherBytesOfTheCommandGoInAsWritten) {
  struct Case {
    const char* command;
    const char* line;
  };
  const Case cases[] = {
      {"a:\\mon.exe /x\ty", "A:\\MON.EXE /X\tY"},
      {"A:\\MONSEL.EXE\t/S", "A:\\MONSEL.EXE\t/S"},
      {"A:\\MONSEL.EXE /C:\x1b[1m", "A:\\MONSEL.EXE /C:\x1b[1M"},
      {"A:\\MONSEL.EXE \x7f\x01\x1f", "A:\\MONSEL.EXE \x7f\x01\x1f"},
      {"A:\\MONSEL.EXE /N:\x8e\x99", "A:\\MONSEL.EXE /N:\x8e\x99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.command)));
    Boot();
    std::string command = c.command;
    State->UtilityRequested = 1;
    EXPECT_EQ(WriteDetectionScript(command.data()), 0u);
    EXPECT_EQ(Script(), std::string(c.line) + "\r\n" + kTool + " ON");
  }
}

// A write that fails (a full disk) leaves no script for DOS to run, and says so.
TEST_F(DetectionScriptTest, ScriptThatCannotBeWrittenIsNotLeft) {
  for (uint32_t utility : {0u, 1u}) {
    SCOPED_TRACE(utility);
    MachineOptions options;
    // The fault hits the write, after the open. Unlike the refusals before it, this failure cannot
    // keep the earlier script, so the file must be gone in both forms.
    options.faults = {{"WriteFile", TV_ERROR_DISK_FULL}};
    Boot(options);
    machine_->WriteOnDrive(kScript, "EARLIER");
    char command[] = "a:\\monsel.exe";
    State->UtilityRequested = utility;
    EXPECT_EQ(WriteDetectionScript(command), static_cast<uint32_t>(TV_ERROR_DISK_FULL));
    EXPECT_FALSE(machine_->ExistsOnDrive(kScript));
  }
}

// ---- lines at and past the 260-byte buffers -------------------------------------------

// A directory on C: whose full path with "\SVGA.EXE" is exactly length characters.
std::string DirectoryForToolPath(size_t length) {
  // length must be at least 13: "C:\" takes 3 characters, the tail 9, and one is needed for a
  // name. Below 12 the unsigned subtraction would wrap round. For 17, 5 remain and the result is
  // "C:\PPPPP".
  const size_t tail = std::string("\\SVGA.EXE").size();
  std::string dir = "C:\\";
  size_t remaining = length - tail - dir.size();
  // short DOS names (at most 8 characters), separated by backslashes: SearchPath finds
  // only what DOS programs see
  while (remaining > 0) {
    // With 9 left, a name of 8 and its separator would use everything up and leave a trailing
    // backslash. Taking 7 leaves 1 character for a last name after the separator.
    size_t name = remaining <= 8 ? remaining : remaining == 9 ? 7 : 8;
    dir += std::string(name, 'P');
    remaining -= name;
    if (remaining > 0) {
      dir += '\\';
      remaining--;
    }
  }
  return dir;
}

struct LengthCase {
  const char* name;
  size_t toolPathLength;
  uint32_t utilityRequested;
  std::string command;
  // Compared exactly, so a refusal for some other cause does not pass as an overflow.
  uint32_t expected;  // 0 or TV_ERROR_BUFFER_OVERFLOW
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class LineLengthTest : public DetectionScriptTest,
                       public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LineLengthTest, FitsOrIsRefusedBeforeTheOpen) {
  const LengthCase& c = GetParam();
  std::string dir = DirectoryForToolPath(c.toolPathLength);
  MachineOptions options;
  options.path = dir;
  Boot(options);
  std::string tool = dir + "\\SVGA.EXE";
  // Guards the helper: a path one character off would move every limit tested here.
  ASSERT_EQ(tool.size(), c.toolPathLength);
  machine_->WriteOnDrive(tool, "MZ tool");
  machine_->WriteOnDrive(kScript, "EARLIER");

  std::string command = c.command;
  State->UtilityRequested = c.utilityRequested;
  ASSERT_EQ(WriteDetectionScript(command.data()), c.expected);
  if (c.expected != 0) {
    EXPECT_EQ(Script(), "EARLIER") << "refused before the open";
    EXPECT_EQ(command, c.command) << "refused before the conversion";
    return;
  }
  if (c.utilityRequested == 0) {
    EXPECT_EQ(Script(), tool + " ON INIT");
  } else {
    std::string upper = command;  // converted by the call
    // Looks in the converted text, as the batch commands are passed with a lower-case ".bat".
    std::string prefix = upper.find(".BAT") != std::string::npos ? "CALL " : "";
    EXPECT_EQ(Script(), prefix + upper + "\r\n" + tool + " ON");
  }
}

// Utility commands of a given length, with and without ".BAT".
std::string BatchCommand(size_t length) {
  // The 7 characters are "a:\" and ".bat", so length must not be less than 7.
  return "a:\\" + std::string(length - 7, 'u') + ".bat";
}
std::string PlainCommand(size_t length) {
  return "a:\\" + std::string(length - 7, 'u') + ".exe";
}

// Each limit is 259 characters plus the closing null. One line: 251 + 8 for " ON INIT". Tool line
// of the two-line form: 256 + 3 for " ON". Command line: 5 for "CALL " + 252 + 2 for the line end,
// or 257 + 2 without CALL. The two lines are limited separately. Case names become test names, so
// they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Limits, LineLengthTest,
    ::testing::Values(
        LengthCase{"OneLinePath251", 251, 0, "", 0},
        LengthCase{"OneLinePath252", 252, 0, "", TV_ERROR_BUFFER_OVERFLOW},
        LengthCase{"TwoLinePath256", 256, 1, "A:\\U.EXE", 0},
        LengthCase{"TwoLinePath257", 257, 1, "A:\\U.EXE", TV_ERROR_BUFFER_OVERFLOW},
        LengthCase{"BatchCommand252", 17, 1, BatchCommand(252), 0},
        LengthCase{"BatchCommand253", 17, 1, BatchCommand(253), TV_ERROR_BUFFER_OVERFLOW},
        LengthCase{"PlainCommand257", 17, 1, PlainCommand(257), 0},
        LengthCase{"PlainCommand258", 17, 1, PlainCommand(258), TV_ERROR_BUFFER_OVERFLOW},
        // a long command does not matter in the one-line form
        LengthCase{"OneLineIgnoresLongCommand", 17, 0, PlainCommand(400), 0}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

}  // namespace
