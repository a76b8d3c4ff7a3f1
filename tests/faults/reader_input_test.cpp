// What the host's readers refuse in the files they read: a NUL or another control character
// in ADAPTER.CFG, MONITOR.CFG, the package or the answers file is named with its file, line
// and reason, and nothing of it reaches the entry list or the output. A UTF-8 byte-order
// mark at the start of an answers file is no part of its first action.
#include <gtest/gtest.h>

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
