// machine.toml: every key read into MachineConfig, and each kind of fault reported once,
// naming the file, the line and the key, by LoadMachineConfig and by a process that
// calls CurrentMachine (which ends with exit status 2).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe_runner.h"
#include "system/machine.h"
#include "system/os/input_limits.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Several values are written in a form that differs from the one expected back, so the test also
// covers how the loader normalises them: a lower-case drive letter, an array for libpath, stray
// backslashes around a directory, relative paths.
TEST(MachineConfig, ReadsEveryKey) {
  // Windows-style paths stand in TOML single-quoted strings, where a backslash is an ordinary
  // character; the doubled backslashes here are C++ escapes only, and the file holds C:\TALVEN.
  TestMachine m = StandardMachine(
      "boot_drive = \"d\"\n"
      "path = 'C:\\TALVEN;D:\\TOOLS'\n"
      "libpath = ['C:\\LIB', 'D:\\DLL']\n"
      "[drives]\n"
      "a = \"no-medium\"\n"
      "C = \"drives/C\"\n"
      "D = \"drives/D\"\n"
      "[current_dirs]\n"
      "D = '\\WORK\\SUB\\'\n"
      "[screen]\nwidth = 800\nheight = 600\n"
      "[clock]\nmode = \"virtual\"\nstart = 2026-01-02T03:04:05\n"
      "[ui]\nfrontend = \"script\"\nanswers = \"answers.txt\"\ntranscript = \"/tmp/t.txt\"\n"
      "[session]\nbackend = \"command\"\ncommand = [\"bin/session\", \"-x\"]\n"
      "dosbox = \"/usr/bin/dosbox\"\ndosbox_machine = \"vesa_nolfb\"\n"
      "dosbox_video_memory = 2048\ndosbox_cycles = 20000\n"
      "[faults]\nStartSession = 457\nCreateQueue = 334\n");
  std::string error;
  std::optional<talven::MachineConfig> c = talven::LoadMachineConfig(m.Dir(), error);
  // Must be an ASSERT: everything below dereferences c, which is empty when loading fails.
  ASSERT_TRUE(c) << error;
  namespace fs = std::filesystem;
  // Drive folders come back with symbolic links resolved, so they are compared with the canonical
  // directory. The answers and command paths below are joined to the directory as it was given,
  // hence m.Dir() there.
  fs::path dir = fs::canonical(m.Dir());
  EXPECT_EQ(c->bootDrive, 'D');
  EXPECT_EQ(c->path, "C:\\TALVEN;D:\\TOOLS");
  // The array form of libpath is joined with semicolons, which gives the same shape as path,
  // written above as one string.
  EXPECT_EQ(c->libpath, "C:\\LIB;D:\\DLL");
  // Drive A counts too although it has no medium and no folder. Its key was written as "a", yet it
  // is found under 'A'.
  ASSERT_EQ(c->drives.size(), 3u);
  EXPECT_TRUE(c->drives.at('A').noMedium);
  EXPECT_EQ(c->drives.at('C').folder, dir / "drives/C");
  EXPECT_EQ(c->currentDirs.at('D'), "WORK\\SUB");
  EXPECT_EQ(c->screenWidth, 800);
  EXPECT_EQ(c->screenHeight, 600);
  EXPECT_TRUE(c->virtualClock);
  EXPECT_EQ(c->clockStart, "2026-01-02T03:04:05");
  EXPECT_EQ(c->frontend, "script");
  // A relative path is taken from the machine directory, whereas the absolute transcript path on
  // the next line stays as written.
  EXPECT_EQ(c->answers, m.Dir() / "answers.txt");
  EXPECT_EQ(c->transcript, fs::path("/tmp/t.txt"));
  EXPECT_EQ(c->session.backend, "command");
  EXPECT_EQ(c->session.command, (m.Dir() / "bin/session").string());
  // The argument list starts with the program itself, in its resolved form, as argv does. Only
  // that first element is treated as a path; "-x" passes through untouched.
  EXPECT_EQ(c->session.commandArgs,
            (std::vector<std::string>{(m.Dir() / "bin/session").string(), "-x"}));
  EXPECT_EQ(c->session.dosbox, "/usr/bin/dosbox");
  EXPECT_EQ(c->session.dosboxMachine, "vesa_nolfb");
  EXPECT_EQ(c->session.dosboxVideoMemoryKiB, 2048);
  // Cycles are kept as text, since the setting also takes words such as "max"; the integer 20000
  // therefore comes back as "20000".
  EXPECT_EQ(c->session.dosboxCycles, "20000");
  EXPECT_EQ(c->faults.at("StartSession"), 457u);
  EXPECT_EQ(c->faults.at("CreateQueue"), 334u);
}

// Each DOSBox machine type with its adapter's video memory when machine.toml gives none;
// the value DOSBox takes in each form of its cycles setting.
TEST(MachineConfig, DosboxSettingsThatDosboxTakes) {
  // One row per setting. The session text is appended below a [session] header, so an empty string
  // means an empty table and shows the defaults.
  struct Case {
    const char* session;
    const char* machine;
    int videoMemoryKiB;
    // Null where the row is about the machine type and leaves the cycles unchecked.
    const char* cycles;
  };
  for (Case c : {Case{"", "svga_s3", 2048, "fixed 30000"},
                 Case{"dosbox_machine = \"svga_et4000\"\n", "svga_et4000", 1024, nullptr},
                 Case{"dosbox_machine = \"svga_paradise\"\ndosbox_video_memory = 512\n",
                      "svga_paradise", 512, nullptr},
                 Case{"dosbox_machine = \"hercules\"\n", "hercules", 0, nullptr},
                 Case{"dosbox_cycles = \"max\"\n", "svga_s3", 2048, "max"},
                 Case{"dosbox_cycles = \"fixed 30000\"\n", "svga_s3", 2048, "fixed 30000"},
                 Case{"dosbox_cycles = \"max 50%\"\n", "svga_s3", 2048, "max 50%"},
                 Case{"dosbox_cycles = 12000\n", "svga_s3", 2048, "12000"}}) {
    SCOPED_TRACE(c.session);
    // A TOML table may be defined only once, so appending [session] here relies on the standard
    // text having no such table of its own.
    TestMachine m = StandardMachine(StandardToml(std::string("[session]\n") + c.session));
    std::string error;
    auto config = talven::LoadMachineConfig(m.Dir(), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->session.dosboxMachine, c.machine);
    EXPECT_EQ(config->session.dosboxVideoMemoryKiB, c.videoMemoryKiB);
    // The guard is needed because comparing a string with a null pointer is undefined behaviour.
    if (c.cycles) {
      EXPECT_EQ(config->session.dosboxCycles, c.cycles);
    }
  }
}

// The single string becomes a list of one element, the program path resolved against the machine
// directory, just like the first element of the array form.
TEST(MachineConfig, CommandAsOneStringIsAProgramWithoutArguments) {
  TestMachine m =
      StandardMachine(StandardToml("[session]\nbackend = \"command\"\ncommand = \"run.sh\"\n"));
  std::string error;
  auto c = talven::LoadMachineConfig(m.Dir(), error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->session.commandArgs, std::vector<std::string>{(m.Dir() / "run.sh").string()});
}

// One faulty machine.toml and the single message it must give. Rows that add a table append it to
// the standard text; rows that spoil a line already in that text use StandardWith, so their line
// numbers lie below 13.
struct BadToml {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string toml;
  int line;  // 0: the message names no line
  // The beginning of the message after the file and line. A row may stop early, as "syntax error"
  // does, when the rest is of no interest.
  const char* message;
};

// StandardToml() has 12 lines, so text appended to it starts on line 13.
const BadToml kBadTomls[] = {
    {"UnknownTopKey",
     "boot_drive = \"C\"\n\n# the drives\n\n\n\ndrivs = 1\n[drives]\nC = \"drives/C\"\n", 7,
     "unknown key 'drivs'"},
    {"UnknownKeyInTable", StandardToml("[screen]\nwidht = 3\n"), 14, "unknown key 'screen.widht'"},
    {"UnknownTable", StandardToml("[sesion]\nbackend = \"command\"\n"), 13, "unknown key 'sesion'"},
    {"BadDriveLetter", "boot_drive = \"C\"\n[drives]\nC = \"drives/C\"\n1 = \"drives/D\"\n", 4,
     "key 'drives.1': bad drive letter '1'"},
    {"BadBootDrive", "boot_drive = \"CC\"\n[drives]\nC = \"drives/C\"\n", 1,
     "key 'boot_drive': bad drive letter 'CC'"},
    {"BootDriveNotADrive", "boot_drive = \"E\"\n[drives]\nC = \"drives/C\"\n", 1,
     "key 'boot_drive': drive 'E' is not listed in [drives]"},
    {"MissingBootDrive", "[drives]\nC = \"drives/C\"\n", 0, "missing key 'boot_drive'"},
    {"MissingDrives", "boot_drive = \"C\"\n", 0, "missing table [drives]"},
    {"MissingDriveFolder", "boot_drive = \"C\"\n[drives]\nC = \"drives/X\"\n", 3,
     "key 'drives.C': folder 'drives/X' is not a directory"},
    {"SyntaxError", "boot_drive = \"C\"\n[drives]\nC = drives/C\n", 3, "syntax error"},
    // the machine directory itself, or a folder holding it, as a drive
    {"EmptyDriveFolder", "boot_drive = \"C\"\n[drives]\nC = \"\"\n", 3, "key 'drives.C' is empty"},
    {"MachineDirectoryAsADrive", "boot_drive = \"C\"\n[drives]\nC = \".\"\n", 3,
     "key 'drives.C': folder '.' holds the machine directory itself"},
    {"ParentOfTheMachineAsADrive", "boot_drive = \"C\"\n[drives]\nC = \"drives/C/../..\"\n", 3,
     "key 'drives.C': folder 'drives/C/../..' holds the machine directory itself"},
    {"WidthNotANumber", StandardToml("[screen]\nwidth = \"wide\"\n"), 14,
     "key 'screen.width' must be an integer"},
    {"WidthOutOfRange", StandardToml("[screen]\nwidth = 0\n"), 14,
     "key 'screen.width' must lie between 320 and 16384, not 0"},
    {"BadClockMode", StandardWith("virtual", "fast"), 11,
     "key 'clock.mode' must be \"real\" or \"virtual\", not \"fast\""},
    {"BadClockStart", StandardWith("2026-03-04", "2026-02-30"), 12,
     "key 'clock.start' must be a time \"YYYY-MM-DDTHH:MM:SS\", not \"2026-02-30T05:06:07\""},
    {"BadFrontend", StandardToml("[ui]\nfrontend = \"curses\"\n"), 14,
     "key 'ui.frontend' must be \"terminal\" or \"script\" or \"gui\" or \"none\", not \"curses\""},
    {"BadBackend", StandardToml("[session]\nbackend = \"qemu\"\n"), 14,
     "key 'session.backend' must be \"dosbox\" or \"command\""},
    {"CommandBackendWithoutCommand", StandardToml("[session]\nbackend = \"command\"\n"), 13,
     "key 'session.command' is required when session.backend is \"command\""},
    {"CommandArrayOfNumbers", StandardToml("[session]\ncommand = [1, 2]\n"), 14,
     "key 'session.command' must be a string or an array of strings"},
    {"UnknownFaultService", StandardToml("[faults]\nOpenFiel = 5\n"), 14,
     "unknown service 'faults.OpenFiel'"},
    {"FaultCodeZero", StandardToml("[faults]\nOpenFile = 0\n"), 14,
     "key 'faults.OpenFile' must lie between 1 and 4294967295, not 0"},
    // The values DOSBox takes by name: a misspelt one is caught here, not by a DOSBox that
    // silently falls back to its defaults; a video memory size DOSBox cannot give.
    {"MisspeltDosboxMachine", StandardToml("[session]\ndosbox_machine = \"svga_et400\"\n"), 14,
     "key 'session.dosbox_machine': DOSBox has no machine type 'svga_et400' (one of hercules, "},
    {"DosboxMachineInOtherCase", StandardToml("[session]\ndosbox_machine = \"SVGA_S3\"\n"), 14,
     "key 'session.dosbox_machine': DOSBox has no machine type 'SVGA_S3'"},
    {"VideoMemoryTheAdapterLacks",
     StandardToml("[session]\ndosbox_video_memory = 2048\ndosbox_machine = \"svga_et4000\"\n"), 14,
     "key 'session.dosbox_video_memory': DOSBox has no video memory setting: machine type "
     "'svga_et4000' has 1024 KiB, not 2048"},
    {"VideoMemoryOfNoSvga",
     StandardToml("[session]\ndosbox_machine = \"cga\"\ndosbox_video_memory = 256\n"), 15,
     "key 'session.dosbox_video_memory': DOSBox has no video memory setting, and machine type "
     "'cga' is no SVGA adapter"},
    {"BadCycles", StandardToml("[session]\ndosbox_cycles = \"fast\"\n"), 14,
     "key 'session.dosbox_cycles' must be \"max\", \"auto\", a number of cycles, \"fixed N\" "
     "or \"max N%\", not \"fast\""},
    {"CurrentDirOfMissingDrive", StandardWith("D = 'WORK'", "E = 'WORK'"), 9,
     "key 'current_dirs.E': drive 'E' is not listed in [drives]"},
    {"CurrentDirLeavingTheRoot", StandardWith("'WORK'", "'..\\X'"), 9,
     "key 'current_dirs.D': bad directory"},
    {"CurrentDirNoShortDosName", StandardWith("'WORK'", "'WORK\\WORKSPACE'"), 9,
     "key 'current_dirs.D': bad directory 'WORK\\WORKSPACE' (short DOS names"},
};

class BadMachineToml : public ::testing::TestWithParam<BadToml> {};

// Each row gets a machine directory of its own, so a fault in one cannot affect another.
TEST_P(BadMachineToml, GivesOneErrorNamingFileLineAndKey) {
  const BadToml& c = GetParam();
  TestMachine m = StandardMachine(c.toml);
  std::string error;
  // An EXPECT rather than an ASSERT, so that the error text is still compared and shown when a bad
  // file is wrongly accepted.
  EXPECT_FALSE(talven::LoadMachineConfig(m.Dir(), error));
  std::string where = m.TomlFile().string() + (c.line ? ":" + std::to_string(c.line) : "") + ": ";
  EXPECT_THAT(error, StartsWith(where + c.message)) << c.toml;
  // The prefix match above would not notice a second message following the first; a line break
  // anywhere in the text gives it away.
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// The row's name replaces the default numeric suffix, so a failing test tells which fault it was
// and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P(Cases, BadMachineToml, ::testing::ValuesIn(kBadTomls),
                         [](const auto& info) { return std::string(info.param.name); });

// Complements the prefix match of the table with full equality, so that nothing may follow the
// key. It takes the row by position: UnknownTopKey has to stay first in kBadTomls.
TEST(MachineConfig, UnknownKeyMessageIsExactlyFileLineKey) {
  TestMachine m = StandardMachine(kBadTomls[0].toml);
  std::string error;
  EXPECT_FALSE(talven::LoadMachineConfig(m.Dir(), error));
  EXPECT_EQ(error, m.TomlFile().string() + ":7: unknown key 'drivs'");
}

TEST(MachineConfig, MissingFileIsNamed) {
  TestMachine m = StandardMachine();
  // Removed only after the machine is set up, so the directory exists and just the file is absent.
  std::filesystem::remove(m.TomlFile());
  std::string error;
  EXPECT_FALSE(talven::LoadMachineConfig(m.Dir(), error));
  // No line number, as there is no text to point into. The tail is the system's own wording for
  // ENOENT.
  EXPECT_EQ(error, m.TomlFile().string() + ": cannot read the file: No such file or directory");
}

// A process that uses the machine and finds it bad stops before anything starts: the one
// message on stderr, exit status 2.
TEST(MachineConfig, ProcessWithABadMachineEndsWithStatus2) {
  TestMachine m = StandardMachine(StandardToml("[screen]\nwidht = 3\n"));
  // Run in a child process because the bad machine ends the process that asks for it, which would
  // take the test program down as well.
  ProbeRun run = RunProbe({"machine"}, {"TALVEN_MACHINE=" + m.Dir().string()}, m.Dir());
  EXPECT_EQ(run.exitStatus, 2);
  // The loader's message with the program's prefix and one newline. Full equality also proves that
  // it is printed once.
  EXPECT_EQ(run.err, "talven: " + m.TomlFile().string() + ":14: unknown key 'screen.widht'\n");
  // A good machine makes the probe print its boot drive; empty output shows that it stopped before
  // that.
  EXPECT_EQ(run.out, "");
}

// The probe is started with a good machine directory as its last argument, and an empty
// TALVEN_MACHINE still fails: that directory is not taken as a substitute.
TEST(MachineConfig, ProcessWithoutAMachineEndsWithStatus2) {
  TestMachine m = StandardMachine();
  ProbeRun run = RunProbe({"machine"}, {"TALVEN_MACHINE="}, m.Dir());
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_THAT(run.err, HasSubstr("TALVEN_MACHINE"));
}

// The counterpart of the two tests above: the same probe succeeds with a good machine, so their
// status 2 comes from the machine and not from the probe.
TEST(MachineConfig, ProcessWithAGoodMachineRuns) {
  TestMachine m = StandardMachine();
  ProbeRun run = RunProbe({"machine"}, {"TALVEN_MACHINE=" + m.Dir().string()}, m.Dir());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "boot C\n");
}

// The nesting look before the TOML reader: the depth at which it refuses, and what it does
// not count (dots and brackets in strings and comments).
TEST(TomlDepth, TheLimitsAndWhatDoesNotCount) {
  // Builds a dotted key of n parts, so n - 1 dots: names(3) is "a.a.a".
  auto names = [](int n) {
    std::string key = "a";
    // Starts at 1 because the key already holds its first part.
    for (int i = 1; i < n; ++i)
      key += ".a";
    return key;
  };
  struct Case {
    std::string text;
    int line;  // 0: accepted
  };
  const Case cases[] = {
      {"[" + names(16) + "]\n", 0},
      {"[" + names(17) + "]\n", 1},
      {"x = 1\n" + names(17) + " = 2\n", 2},
      {"x = " + std::string(16, '[') + std::string(16, ']') + "\n", 0},
      {"x = " + std::string(17, '{') + "\n", 1},
      // strings and comments hold what they like
      {"x = \"" + names(40) + std::string(40, '[') + "\"\n", 0},
      {"x = '" + names(40) + "'\n", 0},
      {"# " + names(40) + std::string(40, '{') + "\n", 0},
      {"x = \"\"\"\n" + names(40) + "\n\"\"\"\n[" + names(17) + "]\n", 4},
      {"x =  + std::string(40, '[') + \n", 0},
      // an escaped quote does not end a basic string
      {"x = \"\\\"" + names(40) + "\"\n", 0},
      // each key counts on its own
      {names(15) + " = 1\n" + names(15) + " = 2\n", 0},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters, since the texts with 40 names are longer and would flood the failure
    // output.
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::optional<talven::TomlDepthFault> fault = talven::FindTomlTooDeep(c.text);
    // Lines count from 1, which leaves 0 free to mean "no fault"; one comparison thus checks both
    // the verdict and the line.
    EXPECT_EQ(fault ? fault->line : 0, c.line);
  }
}

// Control characters in any text of machine.toml are refused where they stand.
TEST(MachineConfig, ControlCharactersInTextsAreRefused) {
  // The files hold TOML escapes, not raw control characters: the doubled backslash in "\\tY" puts
  // \t into the file, and only the TOML reader turns it into a tab. The check therefore has to
  // look at decoded values, including the elements of an array, where the first case hides its tab
  // in the second one.
  const struct {
    std::string toml;
    // All that follows the file name, starting with the colon before the line number.
    std::string error;
  } cases[] = {
      {StandardWith("libpath = 'C:\\LIB'", "libpath = [\"C:\\\\LIB\", \"C:\\\\X\\tY\"]"),
       ":3: key 'libpath' holds control character 0x09"},
      {StandardToml("[session]\ndosbox = \"dosbox\\u007f\"\n"),
       ":14: key 'session.dosbox' holds control character 0x7F"},
      {StandardToml("[ui]\nanswers = \"a\\nb\"\n"),
       ":14: key 'ui.answers' holds control character 0x0A"},
  };
  for (const auto& c : cases) {
    TestMachine m = StandardMachine(c.toml);
    std::string error;
    EXPECT_FALSE(talven::LoadMachineConfig(m.Dir(), error)) << c.toml;
    // Full equality: the character is named by its two-digit hexadecimal code and not echoed, so
    // even a newline in the value, 0x0A, leaves the message on one line.
    EXPECT_EQ(error, m.TomlFile().string() + c.error);
  }
}

}  // namespace
}  // namespace system_test
