// The open-file dialog's view of the machine's drives, on a machine of its own.
#include "system/ui/terminal/file_browser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "system/os/dos_path.h"
#include "system/ui/file_dialog_path.h"
#include "tests/support/test_machine.h"

namespace terminal_test {
namespace {

namespace fs = std::filesystem;
using namespace talven;
using namespace talven::ui::term;
using Kind = FileBrowser::Outcome::Kind;

// Gives each test a machine folder of its own, a configuration loaded from it and a matching
// dialog view. Tests construct FileBrowser themselves, so they can alter view_ beforehand.
class FileBrowserTest : public ::testing::Test {
 protected:
  // The dialog starts on A:, which has no medium, so a test that wants files must call
  // ChangeDrive('C') first. The names in UTIL are chosen for the listing: readme.txt must come out
  // as README.TXT, while .hidden and the name with a space must not show up at all.
  void SetUp() override {
    disk_.SetBootDrive('C');
    disk_.AddDriveWithoutMedium('A');
    disk_.AddDrive('C');
    disk_.AddDrive('D');
    Write("drives/C/UTIL/MONSEL.EXE", "MZ");
    Write("drives/C/UTIL/readme.txt", "lower-case host name");
    Write("drives/C/UTIL/.hidden", "not a DOS name");
    Write("drives/C/UTIL/with space.txt", "not a DOS name either");
    Write("drives/C/TALVEN/SVGA.EXE", "MZ");
    Write("drives/C/CONFIG.SYS", "");
    Write("drives/D/X.EXE", "MZ");
    // A link that leads out of the drive's folder.
    fs::create_directory_symlink(fs::temp_directory_path(), disk_.Path("drives/C/OUT"));
    std::string error;
    // Loaded after the drives are set up, since it reads the folder they are in. The assertion
    // ends SetUp before an empty optional is dereferenced, and gtest then skips the test body.
    std::optional<MachineConfig> machine = LoadMachineConfig(disk_.Dir(), error);
    ASSERT_TRUE(machine) << error;
    machine_ = *machine;
    view_.drives = {{'A', false}, {'C', true}, {'D', true}};
    view_.initialDrive = "A:";
    view_.pattern = "*.*";
  }
  void Write(const std::string& name, const std::string& bytes) { disk_.Write(name, bytes); }

  testsupport::TestMachine disk_{"terminal-browser"};
  MachineConfig machine_;
  ui::FileDialogView view_;
};

TEST_F(FileBrowserTest, ADriveWithoutADiskShowsNothingAndSaysSo) {
  FileBrowser b(view_, machine_);
  EXPECT_EQ(b.Drive(), 'A');
  EXPECT_EQ(b.Directory(), "A:\\");
  EXPECT_NE(b.Problem().find("no disk"), std::string::npos);
  EXPECT_TRUE(b.Directories().empty());
  EXPECT_TRUE(b.Files().empty());
  const FileBrowser::Outcome out = b.Submit("A:\\MONSEL.EXE");
  EXPECT_EQ(out.kind, Kind::Refused);
}

TEST_F(FileBrowserTest, ListsDirectoriesAndMatchingFilesByTheirDosNames) {
  FileBrowser b(view_, machine_);
  b.ChangeDrive('C');
  EXPECT_EQ(b.Problem(), "");
  // OUT leads out of the drive, yet it is listed like a directory; entering it is what fails. The
  // root has no ".." entry.
  EXPECT_EQ(b.Directories(), (std::vector<std::string>{"OUT", "TALVEN", "UTIL"}));
  EXPECT_EQ(b.Files(), std::vector<std::string>{"CONFIG.SYS"});
  b.Enter("util");
  EXPECT_EQ(b.Directory(), "C:\\UTIL");
  EXPECT_EQ(b.Directories(), std::vector<std::string>{".."});
  EXPECT_EQ(b.Files(), (std::vector<std::string>{"MONSEL.EXE", "README.TXT"}));
  EXPECT_EQ(b.FullName("MONSEL.EXE"), "C:\\UTIL\\MONSEL.EXE");
  b.Enter("..");
  EXPECT_EQ(b.Directory(), "C:\\");
}

TEST_F(FileBrowserTest, ALinkOutOfTheDriveCannotBeEntered) {
  FileBrowser b(view_, machine_);
  b.ChangeDrive('C');
  b.Enter("OUT");
  EXPECT_NE(b.Problem().find("cannot be read"), std::string::npos);
  EXPECT_TRUE(b.Files().empty());
  EXPECT_EQ(b.Submit("C:\\OUT").kind, Kind::Refused);
}

TEST_F(FileBrowserTest, WhatOkDoesWithATypedName) {
  struct Case {
    const char* typed;
    Kind kind;
    const char* fileOrDirectory;  // Chosen: the file; Changed: the directory now
  };
  // All names are typed at C:\. The second has its blanks trimmed, its slashes turned, its ".."
  // folded and its case raised, which leaves C:\UTIL\MONSEL.EXE. A wildcard is taken in the last
  // part only: \UTIL\*.EXE moves to UTIL, but U*L\MONSEL.EXE is refused. CONFIG.SYS\*.* is refused
  // because CONFIG.SYS is a file, not a directory.
  const Case cases[] = {
      {"UTIL\\monsel.exe", Kind::Chosen, "C:\\UTIL\\MONSEL.EXE"},
      {"  c:/util/../util/MONSEL.EXE ", Kind::Chosen, "C:\\UTIL\\MONSEL.EXE"},
      {"\\TALVEN\\SVGA.EXE", Kind::Chosen, "C:\\TALVEN\\SVGA.EXE"},
      {"D:X.EXE", Kind::Chosen, "D:\\X.EXE"},
      {"UTIL", Kind::Changed, "C:\\UTIL"},
      {"D:", Kind::Changed, "D:\\"},
      {"\\UTIL\\*.EXE", Kind::Changed, "C:\\UTIL"},
      {"UTIL\\NOPE.EXE", Kind::Refused, ""},
      {"Q:\\X.EXE", Kind::Refused, ""},
      {"A:\\X.EXE", Kind::Refused, ""},
      {"U*L\\MONSEL.EXE", Kind::Refused, ""},
      {"CONFIG.SYS\\*.*", Kind::Refused, ""},
      {"   ", Kind::Refused, ""},
  };
  // Each case needs a new browser, because a Changed outcome moves the directory and relative
  // names would then start elsewhere.
  for (const Case& c : cases) {
    FileBrowser b(view_, machine_);
    b.ChangeDrive('C');
    const FileBrowser::Outcome out = b.Submit(c.typed);
    EXPECT_EQ(out.kind, c.kind) << c.typed << ": " << out.why;
    if (c.kind == Kind::Chosen) {
      EXPECT_EQ(out.file, c.fileOrDirectory) << c.typed;
    } else if (c.kind == Kind::Changed) {
      EXPECT_EQ(b.Directory(), c.fileOrDirectory) << c.typed;
    } else {
      EXPECT_FALSE(out.why.empty()) << c.typed;
    }
  }
}

TEST_F(FileBrowserTest, APatternFiltersTheFiles) {
  FileBrowser b(view_, machine_);
  b.ChangeDrive('C');
  b.Enter("UTIL");
  // A bare pattern counts as Changed although the directory stays the same: what changes is the
  // filter, kept in upper case, and README.TXT drops out of the list.
  EXPECT_EQ(b.Submit("*.exe").kind, Kind::Changed);
  EXPECT_EQ(b.Pattern(), "*.EXE");
  EXPECT_EQ(b.Files(), std::vector<std::string>{"MONSEL.EXE"});
  EXPECT_EQ(b.Directory(), "C:\\UTIL");
}

TEST_F(FileBrowserTest, AnInitialDriveThatIsNoneOfTheMachinesIsTheBootDrive) {
  // q: is not among the view's drives and / is no drive name, so both fall back to C:, the boot
  // drive set in SetUp.
  for (const char* drive : {"q:", "/", "", "c:"}) {
    view_.initialDrive = drive;
    FileBrowser b(view_, machine_);
    EXPECT_EQ(b.Drive(), 'C') << drive;
    EXPECT_EQ(b.Problem(), "") << drive;
  }
}

// The typed name goes through the machine's DOS path rules: what OpenFile refuses, the
// dialog refuses (with the same code), and what it takes, the dialog takes as it resolves.
TEST_F(FileBrowserTest, TypedNamesFollowTheMachinesDosPathRules) {
  struct Case {
    const char* typed;
    const char* from;  // the directory the dialog shows
    Kind kind;
    const char* file;  // Chosen: the file
    TvResult code;     // Refused: the code of the DOS path rules
  };
  const Case cases[] = {
      {"C:\\..\\TALVEN\\SVGA.EXE", "", Kind::Refused, "", TV_ERROR_PATH_NOT_FOUND},
      {"..\\TALVEN\\SVGA.EXE", "", Kind::Refused, "", TV_ERROR_PATH_NOT_FOUND},
      {"..\\TALVEN\\SVGA.EXE", "UTIL", Kind::Chosen, "C:\\TALVEN\\SVGA.EXE", 0},
      {"C:\\UTIL\\..\\TALVEN\\.\\SVGA.EXE", "", Kind::Chosen, "C:\\TALVEN\\SVGA.EXE", 0},
      {"SVGA.EXE.", "TALVEN", Kind::Chosen, "C:\\TALVEN\\SVGA.EXE", 0},
      {"\\\\TALVEN\\\\SVGA.EXE", "UTIL", Kind::Chosen, "C:\\TALVEN\\SVGA.EXE", 0},
      {"NUL.TXT", "", Kind::Refused, "", TV_ERROR_INVALID_NAME},
      {"UTIL\\LPT1", "", Kind::Refused, "", TV_ERROR_INVALID_NAME},
      {"BAD|NAME.EXE", "", Kind::Refused, "", TV_ERROR_INVALID_NAME},
      {"...\\SVGA.EXE", "", Kind::Refused, "", TV_ERROR_INVALID_NAME},
      {"OUT\\X", "", Kind::Refused, "", TV_ERROR_ACCESS_DENIED},
      {"UTIL\\NOPE\\X.EXE", "", Kind::Refused, "", TV_ERROR_PATH_NOT_FOUND},
      {"CON.*", "", Kind::Refused, "", TV_ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    FileBrowser b(view_, machine_);
    b.ChangeDrive('C');
    if (*c.from)
      b.Enter(c.from);
    const std::string from = b.Directory();
    const FileBrowser::Outcome out = b.Submit(c.typed);
    EXPECT_EQ(out.kind, c.kind) << c.typed << " in " << from << ": " << out.why;
    // The name is read a second time without the browser to get the result code, which is compared
    // for refusals only. The directory passed must match the one the browser shows, or relative
    // names would resolve differently.
    const ui::DialogPath path =
        ui::ReadDialogPath(machine_,
                           ui::DialogDirectory{'C', *c.from ? std::vector<std::string>{c.from}
                                                            : std::vector<std::string>{}},
                           c.typed);
    if (c.kind == Kind::Chosen) {
      EXPECT_EQ(out.file, c.file) << c.typed;
    } else {
      EXPECT_FALSE(out.why.empty()) << c.typed;
      EXPECT_EQ(path.code, c.code) << c.typed;
      EXPECT_EQ(b.Directory(), from) << c.typed << ": a refusal leaves the dialog where it was";
    }
  }
  // The refusal is the one every service gives for that path.
  HostPath host;
  EXPECT_EQ(DosPathResolver(machine_).Resolve("C:\\..\\TALVEN\\SVGA.EXE", PathUse::Existing, host),
            TV_ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace terminal_test
