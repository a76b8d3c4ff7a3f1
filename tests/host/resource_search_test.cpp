// LoadResourceModule on the real system: the module's part (from kelmaris_parts) searches a
// temporary machine's drives for the real KELMARIS.DLL, with the hard-error pop-ups off
// while it searches and on again afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/module_state.h"
#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"
#include "tests/support/temp_dir.h"
#include "ui/resource_module.h"

namespace hosttest {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

namespace fs = std::filesystem;

// A machine with an empty diskette drive A:, no B:, and C: and D: (current directory
// D:\TOOLS); nothing on the module search path, so the bare name finds nothing.
class SearchMachine {
 public:
  SearchMachine() {
    dir_.Write("drives/C/README.TXT", "C\r\n");
    dir_.Write("drives/D/TOOLS/README.TXT", "D\r\n");
    dir_.Write("machine.toml",
               "boot_drive = \"C\"\n"
               "[drives]\nA = \"no-medium\"\nC = \"drives/C\"\nD = \"drives/D\"\n"
               "[current_dirs]\nD = \"TOOLS\"\n"
               "[clock]\nmode = \"virtual\"\n"
               "[ui]\nfrontend = \"script\"\ntranscript = \"transcript.txt\"\n");
    talven::SelectMachine(dir_.Path());
    std::string error;
    EXPECT_TRUE(
        talven::ui::ConfigureFrontEnd({"script", "", dir_.Path() / "transcript.txt"}, error))
        << error;
    InitModuleState(State);
  }
  void PutModule(const fs::path& relative) const {
    fs::create_directories((dir_.Path() / relative).parent_path());
    fs::copy_file(KELMARIS_DLL_PATH, dir_.Path() / relative);
  }
  std::string Transcript() const { return ReadFile(dir_.Path() / "transcript.txt"); }

 private:
  TempDir dir_;
};

TEST(ResourceSearchTest, FoundInTheRootOfDriveC) {
  SearchMachine machine;
  machine.PutModule("drives/C/KELMARIS.DLL");
  TvModule module = 0;
  ASSERT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(talven::ModuleName(module), "KELMARIS");
  // The probe of A: showed no hard-error box: the pop-ups were off.
  EXPECT_EQ(machine.Transcript().find("hard-error-box"), std::string::npos);
  // They are on again: a probe of A: now shows the box.
  EXPECT_NE(QueryPathInfo("A:\\ANY.TXT"), 0u);
  EXPECT_NE(machine.Transcript().find("hard-error-box drive=A"), std::string::npos);
  EXPECT_EQ(FreeModule(module), 0u);
}

TEST(ResourceSearchTest, FoundInTheCurrentDirectoryOfDriveD) {
  SearchMachine machine;
  machine.PutModule("drives/D/TOOLS/KELMARIS.DLL");
  TvModule module = 0;
  ASSERT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(talven::ModuleName(module), "KELMARIS");
  EXPECT_EQ(FreeModule(module), 0u);
}

TEST(ResourceSearchTest, NotFoundAnywhereGivesTheLastAttemptsError) {
  SearchMachine machine;
  TvModule module = 0;
  EXPECT_NE(LoadResourceModule(&module), 0u);
  EXPECT_EQ(module, 0u);
  EXPECT_EQ(machine.Transcript().find("hard-error-box"), std::string::npos);
}

}  // namespace
}  // namespace hosttest
