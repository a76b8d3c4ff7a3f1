// DOS paths onto the drive folders: a table of paths that map, paths that are refused,
// and attempts to get out of a drive, each checked to stay inside the machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/dos_path.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

namespace fs = std::filesystem;
using talven::DosPathResolver;
using talven::HostPath;
using talven::PathUse;

// The drives: C:\TALVEN\SVGA.EXE, C:\TALVEN\Mixed.Txt (mixed case on the host),
// D:\WORK\NOTE.TXT (D's current directory is WORK), D:\TOOLS; links C:\INLINK to C:\TALVEN,
// C:\OUT to a folder of the machine outside the drives, C:\UP to the machine directory,
// C:\DANGLING to a missing file outside. outside/FILE.TXT must never be reached.
class DosPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.Write("drives/C/TALVEN/SVGA.EXE", "x");
    m_.Write("drives/C/TALVEN/Mixed.Txt", "x");
    m_.Write("drives/D/WORK/NOTE.TXT", "x");
    m_.MakeDir("drives/D/TOOLS");
    m_.Write("outside/FILE.TXT", "secret");
    fs::create_directory_symlink(m_.Path("drives/C/TALVEN"), m_.Path("drives/C/INLINK"));
    fs::create_directory_symlink(m_.Path("outside"), m_.Path("drives/C/OUT"));
    fs::create_directory_symlink("../..", m_.Path("drives/C/UP"));
    fs::create_symlink(m_.Path("outside/NEW.TXT"), m_.Path("drives/C/DANGLING"));
    Select(m_);
  }

  TestMachine m_ = StandardMachine();
};

struct PathCase {
  std::string dos;
  PathUse use;
  TvResult rc;
  const char* host;  // relative to the machine directory, when rc is 0
};

const char* UseName(PathUse use) {
  return use == PathUse::Existing ? "Existing" : use == PathUse::Create ? "Create" : "Name";
}

TEST_F(DosPaths, TableOfPaths) {
  const PathCase cases[] = {
      // mapped
      {"C:\\TALVEN\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"c:\\talven\\svga.exe", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"C:/TALVEN/SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"C:\\\\TALVEN\\\\\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"C:\\TALVEN\\.\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {".\\TALVEN\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"C:\\TALVEN\\..\\TALVEN\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"\\TALVEN\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"TALVEN\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"C:\\TALVEN\\SVGA.EXE.", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"C:\\TALVEN\\MIXED.TXT", PathUse::Existing, 0, "drives/C/TALVEN/Mixed.Txt"},
      {"C:\\TALVEN\\mixed.txt", PathUse::Create, 0, "drives/C/TALVEN/Mixed.Txt"},
      {"C:\\INLINK\\SVGA.EXE", PathUse::Existing, 0, "drives/C/TALVEN/SVGA.EXE"},
      {"D:NOTE.TXT", PathUse::Existing, 0, "drives/D/WORK/NOTE.TXT"},
      {"d:note.txt", PathUse::Existing, 0, "drives/D/WORK/NOTE.TXT"},
      {"D:..\\TOOLS", PathUse::Existing, 0, "drives/D/TOOLS"},
      {"D:\\WORK\\NOTE.TXT", PathUse::Existing, 0, "drives/D/WORK/NOTE.TXT"},
      {"C:", PathUse::Existing, 0, "drives/C"},
      {"C:\\", PathUse::Existing, 0, "drives/C"},
      {"C:\\TALVEN\\new.txt", PathUse::Create, 0, "drives/C/TALVEN/NEW.TXT"},
      {"C:\\talven\\New File.Txt", PathUse::Create, 0, "drives/C/TALVEN/NEW FILE.TXT"},
      {"C:\\DANGLING", PathUse::Name, 0, "drives/C/DANGLING"},
      // refused
      {"C:\\TALVEN\\NEW.TXT", PathUse::Existing, TV_ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\NOPE\\X.TXT", PathUse::Create, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\TALVEN\\SVGA.EXE\\X", PathUse::Existing, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"", PathUse::Existing, TV_ERROR_INVALID_NAME, nullptr},
      {"Q:\\X", PathUse::Existing, TV_ERROR_INVALID_DRIVE, nullptr},
      {"1:\\X", PathUse::Existing, TV_ERROR_INVALID_DRIVE, nullptr},
      {"A:\\X", PathUse::Existing, TV_ERROR_NOT_READY, nullptr},
      {"C:\\TALVEN\\A*B", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\A?B", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\A|B", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\A<B>", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\X:Y", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\A\"B", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\A\x1f", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\...", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\A\tB", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\" + std::string(256, 'A'), PathUse::Create, TV_ERROR_FILENAME_EXCED_RANGE, nullptr},
      {"C:\\" + std::string(100, 'A') + "\\" + std::string(155, 'B'), PathUse::Create,
       TV_ERROR_PATH_NOT_FOUND, nullptr},  // 259 characters: allowed, the folder is missing
      {"C:\\" + std::string(100, 'A') + "\\" + std::string(156, 'B'), PathUse::Create,
       TV_ERROR_FILENAME_EXCED_RANGE, nullptr},  // 260
      {"C:\\" + std::string(297, 'A'), PathUse::Create, TV_ERROR_FILENAME_EXCED_RANGE, nullptr},
      // device names, with or without an extension, anywhere in the path
      {"C:\\CON", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"nul", PathUse::Existing, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\nul.txt", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"PRN.DAT", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\AUX.BAT", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\COM1", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\LPT1 .TXT", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\CON\\X", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\CLOCK$", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      {"C:\\TALVEN\\conin$.x", PathUse::Create, TV_ERROR_INVALID_NAME, nullptr},
      // ways out of the drive
      {"C:\\..\\TALVEN\\SVGA.EXE", PathUse::Existing, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\..\\..\\outside\\FILE.TXT", PathUse::Existing, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:..\\D\\WORK\\NOTE.TXT", PathUse::Existing, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"D:..\\..\\C", PathUse::Existing, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:/../outside/FILE.TXT", PathUse::Create, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\TALVEN\\..\\..\\..\\machine.toml", PathUse::Create, TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\OUT\\FILE.TXT", PathUse::Existing, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\OUT\\FILE.TXT", PathUse::Create, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\out\\new.txt", PathUse::Create, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\OUT", PathUse::Existing, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\UP\\machine.toml", PathUse::Existing, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\UP\\outside\\FILE.TXT", PathUse::Name, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\DANGLING", PathUse::Create, TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\DANGLING", PathUse::Existing, TV_ERROR_FILE_NOT_FOUND, nullptr},
  };
  const talven::MachineConfig& machine = talven::CurrentMachine();
  DosPathResolver resolver(machine);
  fs::path machineDir = fs::canonical(m_.Dir());
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.dos + " (" + UseName(c.use) + ")");
    HostPath out;
    TvResult rc = resolver.Resolve(c.dos, c.use, out);
    EXPECT_EQ(rc, c.rc);
    if (rc == 0) {
      // Inside its own drive's folder, whichever drive that is.
      std::string folder = machine.drives.at(out.drive).folder.string();
      std::string host = out.host.string();
      EXPECT_EQ(host.compare(0, folder.size(), folder), 0) << host;
      if (c.host) {
        EXPECT_EQ(out.host.lexically_relative(machineDir), fs::path(c.host));
      }
    }
  }
}

// A path handed in with its length can hold a zero byte, which would cut it short for
// anything that reads it as a C string: refused.
TEST_F(DosPaths, EmbeddedZeroIsRefused) {
  DosPathResolver resolver(talven::CurrentMachine());
  HostPath out;
  std::string_view withZero("C:\\TALVEN\0\\..\\..\\outside\\FILE.TXT", 32);
  EXPECT_EQ(resolver.Resolve(withZero, PathUse::Existing, out), TV_ERROR_INVALID_NAME);
  std::string_view justZero("\0", 1);
  EXPECT_EQ(resolver.Resolve(justZero, PathUse::Create, out), TV_ERROR_INVALID_NAME);
}

// Every way out tried through the services themselves: nothing is created, changed or
// removed outside the drives.
TEST_F(DosPaths, ServicesNeverTouchAnythingOutsideTheDrives) {
  const char* attempts[] = {
      "C:\\..\\..\\outside\\FILE.TXT", "C:\\OUT\\FILE.TXT",   "C:\\OUT\\NEW.TXT",
      "C:\\UP\\outside\\FILE.TXT",     "C:\\UP\\NEW.TXT",     "C:\\DANGLING",
      "C:/../outside/NEW.TXT",         "C:\\..\\machine.toml"};
  for (const char* path : attempts) {
    SCOPED_TRACE(path);
    TvFile file = 0;
    EXPECT_NE(OpenFile(path, TV_OPEN_CREATE_REPLACE, &file), 0u);
    EXPECT_NE(CopyFile("C:\\TALVEN\\SVGA.EXE", path), 0u);
    EXPECT_NE(OpenFile(path, TV_OPEN_READ_EXISTING, &file), 0u);
  }
  EXPECT_NE(DeleteFile("C:\\OUT\\FILE.TXT"), 0u);
  EXPECT_NE(DeleteFile("C:\\UP\\machine.toml"), 0u);
  // Deleting a link removes the link, never what it points to.
  EXPECT_EQ(DeleteFile("C:\\OUT"), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_.Path("drives/C/OUT"))));

  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(m_.Path("outside"))) {
    outside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"FILE.TXT"});
  EXPECT_EQ(m_.Read("outside/FILE.TXT"), "secret");
  EXPECT_TRUE(fs::exists(m_.TomlFile()));
}

}  // namespace
}  // namespace system_test
