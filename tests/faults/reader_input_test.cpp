// What the host's readers refuse in the files they read: a NUL or another control character
// in ADAPTER.CFG, MONITOR.CFG, the package or the answers file is named with its file, line
// and reason, and nothing of it reaches the entry list or the output. A UTF-8 byte-order
// mark at the start of an answers file is no part of its first action.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_machine.h"

namespace fault_test {
namespace {

struct ReaderCase {
  const char* name;
  const char* file;     // in the machine directory; written whole
  std::string content;  // of that file
  int exitStatus;
  const char* result;  // "" when the module is not called
  std::string error;   // on stderr
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

const std::string kMonitors = "monitor = VGA | 31.5 | 60-70\n";

class ReaderInputTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderInputTest, ControlCharactersAreRefusedWithFileLineAndReason) {
  const ReaderCase& c = GetParam();
  FaultMachine machine;
  machine.Write("run.answers", "adapter 1\nmonitor 1\n");
  machine.Write(c.file, c.content);
  HostProcess host(machine.Dir(),
                   {"--machine", machine.Dir().string(), "--answers",
                    (machine.Dir() / "run.answers").string(), "secondary", "--selected"});
  EXPECT_EQ(host.Wait(30), c.exitStatus) << host.Out() << host.Err();
  if (*c.result) {
    EXPECT_TRUE(Contains(host.Out(), std::string("result ") + c.result + "\n")) << host.Out();
  }
  EXPECT_TRUE(Contains(host.Err(), (machine.Dir() / c.file).string() + c.error)) << host.Err();
  EXPECT_FALSE(Contains(host.Out(), "\x1b")) << "no escape sequence reaches the output";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderInputTest,
    ::testing::Values(
        // named after "S3" instead of the whole text, were the NUL let through
        ReaderCase{"NulInAnAdapterText", "package/ADAPTER.CFG",
                   Bytes("adapter = S3\0 Trio64\nadapter = ET4000\n"), 1, "13", ":1: holds a NUL"},
        ReaderCase{"EscapeInAnAdapterText", "package/ADAPTER.CFG",
                   "adapter = ET4000\nadapter = S3\x1b[2J\n", 1, "13",
                   ":2: holds control character 0x1B"},
        ReaderCase{"ControlCharacterInAComment", "package/ADAPTER.CFG",
                   "; \x07\nadapter = ET4000\n", 1, "13", ":1: holds control character 0x07"},
        ReaderCase{"BellInAMonitorName", "package/MONITOR.CFG",
                   kMonitors + "monitor = SVGA\x07 | 31.5 | 60-70\n", 1, "13",
                   ":2: holds control character 0x07"},
        ReaderCase{"LineBreakInAPackageName", "package/package.toml",
                   "[[primary]]\nname = \"SVGA\"\n[[secondary]]\nname = \"A\\nresult 0\"\n", 2, "",
                   ":4: key 'secondary.name' holds control character 0x0A"},
        ReaderCase{"NulInAnAnswer", "run.answers", Bytes("adapter 1\nmonitor\0 1\n"), 2, "",
                   ":2: holds a NUL"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// ---- files too large or nested too deep to be settings ------------------------------------

// A table header of n dotted names: "[a.a.a...]".
std::string DeepHeader(size_t names) {
  std::string text = "[a";
  for (size_t i = 1; i < names; ++i)
    text += ".a";
  return text + "]\n";
}

struct LimitCase {
  const char* name;
  const char* file;  // in the machine directory
  std::function<std::string()> content;
  std::string error;  // on stderr after the file's name
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class InputLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Refused before the TOML reader (or the answers reader) sees them: one line naming the file,
// the line where it can tell and the reason, exit status 2, and no crash.
TEST_P(InputLimitTest, RefusedUnreadWithOneLine) {
  const LimitCase& c = GetParam();
  FaultMachine machine;
  const fs::path answers = machine.WriteAnswers("choose 640x480x256\n", "run.answers");
  machine.Write(c.file, c.content());
  HostProcess host(machine.Dir(),
                   {"--quiet", "--machine", machine.Dir().string(), "--answers", answers.string(),
                    "--log", machine.Path("first.log").string(), "primary"});
  EXPECT_EQ(host.Wait(60), 2) << host.Err();
  const std::string err = host.Err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(Contains(err, (machine.Dir() / c.file).string() + c.error)) << err;
  EXPECT_EQ(machine.Read("session-pids"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InputLimitTest,
    ::testing::Values(
        // 2 MB, a million names deep: the TOML reader would recurse a million deep
        LimitCase{"MachineTomlOfAMillionLevels", "machine.toml", [] { return DeepHeader(1000000); },
                  ": cannot read the file: longer than 1048576 bytes (1 MiB)"},
        // under the size limit, still deep enough to end a process (the sanitizer build's)
        LimitCase{"MachineTomlOfAHundredThousandLevels", "machine.toml",
                  [] { return "boot_drive = \"C\"\n" + DeepHeader(100000); },
                  ":2: a key of more than 16 dotted names"},
        LimitCase{
            "MachineTomlOfDeepArrays", "machine.toml",
            [] { return "path = " + std::string(50000, '[') + std::string(50000, ']') + "\n"; },
            ":1: arrays or tables nested more than 16 deep"},
        LimitCase{"PackageOfAHundredThousandLevels", "package/package.toml",
                  [] { return DeepHeader(100000); }, ":1: a key of more than 16 dotted names"},
        LimitCase{"PackageOfTwoMegabytes", "package/package.toml",
                  [] { return "# " + std::string(2 << 20, 'x') + "\n"; },
                  ": cannot be read: longer than 1048576 bytes (1 MiB)"},
        LimitCase{"AnswersOfTwoMegabytes", "run.answers",
                  [] { return std::string(2 << 20, '#') + "\n"; },
                  " cannot be read: longer than 1048576 bytes (1 MiB)"},
        // a line break in PATH would end the DOSBox configuration's line early
        LimitCase{"LineBreakInPath", "machine.toml",
                  [] {
                    return std::string(
                        "boot_drive = \"C\"\npath = \"C:\\\\TALVEN\\nMOUNT E /\"\n"
                        "[drives]\nC = \"drives/C\"\n");
                  },
                  ":2: key 'path' holds control character 0x0A"},
        LimitCase{"EscapeInADriveFolder", "machine.toml",
                  [] {
                    return std::string(
                        "boot_drive = \"C\"\n[drives]\nC = \"drives/C\\u001b[2J\"\n");
                  },
                  ":3: key 'drives.C' holds control character 0x1B"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// `check` names the fault of a machine.toml that no install can use.
TEST(InputLimitCheckTest, CheckSaysNoInstallCanRun) {
  FaultMachine machine;
  machine.SetToml("", "path", "\"C:\\\\TALVEN\\r\\nX\"");
  HostProcess check(machine.Dir(), {"--machine", machine.Dir().string(), "check"});
  EXPECT_EQ(check.Wait(), 1) << check.Out();
  EXPECT_TRUE(Contains(check.Out(), "FAIL  machine.toml: ")) << check.Out();
  EXPECT_TRUE(Contains(check.Out(), "key 'path' holds control character 0x0D")) << check.Out();
}

// A mode data file larger than the reader takes (over 4 GiB, sparse): the log says so, and
// the host's hint names the file, instead of only "does not support SVGA".
TEST(ModeDataFileTest, ALargerFileThanTheReaderTakesIsLogged) {
  FaultMachine machine;
  testsupport::SessionScript session;
  session.Run("truncate -s 5G \"$c/TALVEN/SVGADATA.PMI\"");
  machine.UseSession(session.EndWith(0));
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(machine.HostLog("first"), "SVGADATA.PMI error:rc=111"))
      << machine.HostLog("first");
  EXPECT_TRUE(Contains(host.Err(), "larger than the module can read (4 GiB)")) << host.Err();
  fs::remove(machine.OnC("TALVEN/SVGADATA.PMI"));
}

// A file whose size fits the reader but whose buffer (size plus 1 bytes) a 32-bit process
// cannot have: logged with 8, and the hint says there is no memory for it. A 64-bit build
// could have the buffer, so the test is for 32-bit builds only.
TEST(ModeDataFileTest, AFileWhoseBufferTheHeapCannotGiveIsLogged) {
  if (sizeof(void*) != 4)
    GTEST_SKIP() << "a 64-bit process can have a 4 GiB buffer";
  FaultMachine machine;
  testsupport::SessionScript session;
  session.Run("truncate -s 4294967294 \"$c/TALVEN/SVGADATA.PMI\"");
  machine.UseSession(session.EndWith(0));
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  EXPECT_TRUE(Contains(machine.HostLog("first"), "SVGADATA.PMI error:rc=8"))
      << machine.HostLog("first");
  EXPECT_TRUE(Contains(host.Err(), "larger than the module can read (no memory for it)"))
      << host.Err();
  fs::remove(machine.OnC("TALVEN/SVGADATA.PMI"));
}

// A size query that fails is logged with the query's own code, not as a file too large.
TEST(ModeDataFileTest, ASizeQueryThatFailsIsLoggedWithItsCode) {
  FaultMachine machine;
  machine.SetToml("faults", "QueryFileSize", "6");
  HostProcess host(machine.Dir(), machine.PrimaryArgs("first"));
  EXPECT_EQ(host.Wait(), 1) << host.Err();
  const std::string log = machine.HostLog("first");
  EXPECT_TRUE(Contains(log, "SVGADATA.PMI error:rc=6")) << log;
  EXPECT_FALSE(Contains(host.Err(), "larger than the module can read")) << host.Err();
  EXPECT_TRUE(machine.OriginalsInPlace());
}

// A byte-order mark before the first action: the actions are read as without it.
TEST(AnswersFileTest, ByteOrderMarkAtTheStartIsAccepted) {
  FaultMachine machine;
  machine.Write("run.answers",
                "\xEF\xBB\xBF"
                "adapter 2\r\nmonitor 1\r\n");
  HostProcess host(machine.Dir(),
                   {"--machine", machine.Dir().string(), "--answers",
                    (machine.Dir() / "run.answers").string(), "secondary", "--selected"});
  EXPECT_EQ(host.Wait(30), 0) << host.Out() << host.Err();
  EXPECT_TRUE(Contains(host.Out(), "Tseng Labs ET4000/W32")) << host.Out();
}

}  // namespace
}  // namespace fault_test
