// The one builder of test machines: machine.toml edited key by key, drives and DOS paths,
// the stand-in session's bytes, and machines that the system's own loader accepts.
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "system/machine.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SessionScript;
using testsupport::TestMachine;

// A machine.toml with comments, blank lines and a table whose keys are followed by the
// comment that introduces the next table, as the sample machine's is.
const char kCommented[] =
    "# The machine.\n"
    "boot_drive = \"C\"\n"
    "\n"
    "[drives]\n"
    "C = \"drives/C\"\n"
    "\n"
    "# The clock of the machine.\n"
    "[clock]\n"
    "mode = \"real\"\n"
    "\n"
    "# Before [ui].\n"
    "[ui]\n"
    "transcript = \"transcript.txt\"\n";

struct TomlEdit {
  const char* name;
  const char* table;
  const char* key;
  const char* value;
  std::string expected;  // the whole text afterwards
};

class TomlEdits : public ::testing::TestWithParam<TomlEdit> {};

TEST_P(TomlEdits, ChangeOneLineAndKeepTheRest) {
  const TomlEdit& c = GetParam();
  TestMachine machine;
  machine.WriteToml(kCommented);
  machine.SetToml(c.table, c.key, c.value);
  EXPECT_EQ(machine.Toml(), c.expected);
}

std::string Commented(const std::string& from, const std::string& to) {
  std::string text = kCommented;
  return text.replace(text.find(from), from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TomlEdits,
    ::testing::Values(
        // Where it stands, not at the end of the table or the file.
        TomlEdit{"KeyReplacedInPlace", "clock", "mode", "\"virtual\"",
                 Commented("mode = \"real\"", "mode = \"virtual\"")},
        // After the table's last key: before the blank line and the next table's comment.
        TomlEdit{
            "KeyAddedAfterTheTablesLastKey", "clock", "start", "\"2026-03-07T14:05:09\"",
            Commented("mode = \"real\"\n", "mode = \"real\"\nstart = \"2026-03-07T14:05:09\"\n")},
        // A key before the first table stays before it.
        TomlEdit{"KeyOfNoTableBeforeTheFirstTable", "", "path", "'C:\\TALVEN'",
                 Commented("boot_drive = \"C\"\n", "boot_drive = \"C\"\npath = 'C:\\TALVEN'\n")},
        // The same name in another table is another key.
        TomlEdit{"SameKeyInAnotherTableIsNotTouched", "drives", "transcript", "\"x\"",
                 Commented("C = \"drives/C\"\n", "C = \"drives/C\"\ntranscript = \"x\"\n")},
        // A table that is not there is added at the end, after a blank line.
        TomlEdit{"MissingTableAddedAtTheEnd", "faults", "OpenFile", "5",
                 std::string(kCommented) + "\n[faults]\nOpenFile = 5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestMachine, RemoveAndReplaceInToml) {
  TestMachine machine;
  machine.WriteToml(kCommented);
  machine.RemoveToml("clock", "mode");
  EXPECT_EQ(machine.Toml(), Commented("mode = \"real\"\n", ""));
  machine.RemoveToml("clock", "mode");  // gone already: nothing changes
  EXPECT_EQ(machine.Toml(), Commented("mode = \"real\"\n", ""));
  machine.ReplaceInToml("drives/C", "disks/boot");
  EXPECT_NE(machine.Toml().find("C = \"disks/boot\"\n"), std::string::npos);
  // A fixture whose text has drifted fails loudly instead of testing something else.
  EXPECT_THROW(machine.ReplaceInToml("no such text", "x"), std::logic_error);
}

// A machine built from nothing, call by call, is one the system reads: its drives are the
// folders the builder made, DOS paths lead into them, and the virtual clock runs.
TEST(TestMachine, BuiltMachineIsReadByTheSystemsLoader) {
  TestMachine machine("builder-test");
  machine.SetBootDrive('D');
  machine.SetPath("D:\\TALVEN;C:\\");
  machine.AddDriveWithoutMedium('A');
  machine.AddDrive('C');
  machine.AddDrive('D', "disks/boot 1");
  machine.SetCurrentDir('C', "WORK");
  machine.MakeDirOnDrive("C:\\WORK");
  machine.UseVirtualClock();
  machine.SetFault("OpenFile", 5);
  machine.WriteOnDrive("D:\\TALVEN\\SVGA.EXE", "MZ");

  std::string error;
  const std::optional<talven::MachineConfig> config =
      talven::LoadMachineConfig(machine.Dir(), error);
  ASSERT_TRUE(config) << error << "\n" << machine.Toml();
  EXPECT_EQ(config->bootDrive, 'D');
  ASSERT_EQ(config->drives.count('D'), 1u);
  EXPECT_EQ(fs::canonical(config->drives.at('D').folder), fs::canonical(machine.DriveFolder('D')));
  EXPECT_EQ(machine.DriveFolder('D'), machine.Path("disks/boot 1"));
  EXPECT_EQ(machine.OnDrive("D:\\TALVEN\\SVGA.EXE"), machine.Path("disks/boot 1/TALVEN/SVGA.EXE"));
  EXPECT_EQ(machine.ReadOnDrive("D:\\TALVEN\\SVGA.EXE"), "MZ");
  EXPECT_EQ(machine.ReadOnDrive("D:\\TALVEN\\NONE.EXE"), "<missing>");
  EXPECT_EQ(machine.Read("none.txt"), "<missing>");
  EXPECT_TRUE(machine.ExistsOnDrive("C:\\WORK"));
}

// What the stand-in session writes, byte for byte, run as the command backend runs it:
// DOS backslashes, CR LF, per cent signs and quotes are not read as escapes.
TEST(TestMachine, SessionScriptWritesTheBytesItIsGiven) {
  TestMachine machine;
  machine.AddDrive('C');
  machine.MakeDirOnDrive("C:\\TALVEN");
  const std::string bytes = "DEVICE=C:\\UTIL\\MON.SYS /X:50% 'q' \"d\" $HOME\r\nline\\n\r\n";
  SessionScript session;
  session.Write("\"$c/CONFIG.SYS\"", bytes).Append("\"$c/CONFIG.SYS\"", "more\r\n");
  session.WriteModeData("Graphics Mode: 640x480x256.\r\n").EndWith(7);
  machine.UseSession(session);
  EXPECT_NE(machine.Toml().find("[session]\nbackend = \"command\"\ncommand = \"session.sh\"\n"),
            std::string::npos)
      << machine.Toml();

  const testsupport::ChildResult run =
      testsupport::RunChild(machine.Path("session.sh"), {}, 30,
                            {"TALVEN_MACHINE=" + machine.Dir().string(),
                             "TALVEN_DRIVE_C=" + machine.DriveFolder('C').string(),
                             "TALVEN_SESSION_RESULT=" + machine.Path("result").string()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(machine.ReadOnDrive("C:\\CONFIG.SYS"), bytes + "more\r\n");
  EXPECT_EQ(machine.ReadOnDrive("C:\\TALVEN\\SVGADATA.PMI"), "Graphics Mode: 640x480x256.\r\n");
  EXPECT_EQ(machine.Read("result"), "7\n");
}

TEST(TestMachine, AnswersTranscriptAndLogAsTheHostLeftThem) {
  TestMachine machine;
  EXPECT_EQ(machine.Read(machine.WriteAnswerLines({"317 press 1", "choose 1"}).filename()),
            "317 press 1\nchoose 1\n");
  EXPECT_EQ(machine.Transcript(), "<missing>");
  EXPECT_TRUE(machine.LogLines().empty());
  machine.Write("transcript.txt", "dialog 317 open\r\ndialog 317 end code=1\n");
  EXPECT_EQ(machine.TranscriptLines(),
            (std::vector<std::string>{"dialog 317 open", "dialog 317 end code=1"}));
}

// A machine moves with its directory; a machine At a named directory leaves it behind.
TEST(TestMachine, DirectoryGoesWithTheMachineUnlessNamed) {
  fs::path kept;
  fs::path removed;
  {
    testsupport::TempDir outside;
    {
      TestMachine first;
      removed = first.Dir();
      TestMachine moved = std::move(first);
      EXPECT_EQ(moved.Dir(), removed);
      EXPECT_TRUE(fs::is_directory(removed));
      TestMachine named = TestMachine::At(outside.Path() / "named");
      named.Write("file", "x");
      kept = named.Dir();
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(testsupport::ReadFile(kept / "file"), "x");
  }
}

}  // namespace
