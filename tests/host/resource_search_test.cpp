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
#include "tests/support/test_machine.h"
#include "ui/resource_module.h"

namespace hosttest {
namespace {

using testsupport::ReadFile;
using testsupport::TestMachine;

namespace fs = std::filesystem;

// A machine with an empty diskette drive A:, no B:, and C: and D: (current directory
// D:\TOOLS); nothing on the module search path, so the bare name finds nothing.
class SearchMachine {
 public:
  SearchMachine() {
    machine_.SetBootDrive('C');
    machine_.AddDriveWithoutMedium('A');
    machine_.AddDrive('C');
    machine_.AddDrive('D');
    machine_.SetCurrentDir('D', "TOOLS");
    machine_.UseVirtualClock("");
    machine_.SetToml("ui", "frontend", "\"script\"");
    machine_.SetToml("ui", "transcript", "\"transcript.txt\"");
    machine_.WriteOnDrive("C:\\README.TXT", "C\r\n");
    machine_.WriteOnDrive("D:\\TOOLS\\README.TXT", "D\r\n");
    talven::SelectMachine(machine_.Dir());
    std::string error;
    EXPECT_TRUE(
        talven::ui::ConfigureFrontEnd({"script", "", machine_.Path("transcript.txt")}, error))
        << error;
    InitModuleState(State);
  }
  void PutModule(const fs::path& relative) const {
    fs::create_directories(machine_.Path(relative).parent_path());
    fs::copy_file(KELMARIS_DLL_PATH, machine_.Path(relative));
  }
  std::string Transcript() const { return ReadFile(machine_.Path("transcript.txt")); }

 private:
  TestMachine machine_{"kelmaris-host"};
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
