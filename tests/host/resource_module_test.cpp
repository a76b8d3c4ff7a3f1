// Finding the module's own file and creating the help instance, against the recording
// platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/module_state.h"
#include "tests/support/recording_platform.h"
#include "ui/resource_module.h"

namespace hosttest {
namespace {

using testsupport::Platform;
using testsupport::ResetPlatform;

// Resets the recording platform, the module state and the process state before each test, so no
// loaded module, shortened name or recorded call carries over from another test.
class ResourceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    InitModuleState(State);
    Process = ProcessState{};
  }

  // The LoadModule calls of the drive search, in order.
  static std::vector<std::string> LoadCalls() {
    std::vector<std::string> loads;
    for (const std::string& call : Platform().calls) {
      // Keeps the calls that begin with "LoadModule", dropping the directory queries and popup
      // switches for tests that care about the load order alone.
      if (call.rfind("LoadModule", 0) == 0)
        loads.push_back(call);
    }
    return loads;
  }
};

TEST_F(ResourceModuleTest, FoundByBareNameTriesNoDrive) {
  Platform().loadable["KELMARIS"] = 12;
  TvModule module = 0;
  EXPECT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(module, 12u);
  // Popups are switched off before the first attempt and on again after the last, here around a
  // single load. No current directory is queried, because the bare name already succeeded.
  const std::vector<std::string> expected = {"SetHardErrorPopups(0)", "LoadModule(0, \"KELMARIS\")",
                                             "SetHardErrorPopups(1)"};
  EXPECT_EQ(Platform().calls, expected);
  EXPECT_STREQ(State->Literals.ModuleBareName, "KELMARIS");
  EXPECT_STREQ(State->Literals.ModuleFileName, "KELMARIS.DLL");
}

TEST_F(ResourceModuleTest, DriveSearchStopsAtTheFirstDriveThatLoads) {
  // Drives are numbered from 1 for A, and an empty directory means the root. A and B have no
  // loadable file, so the search passes them and ends at C without asking about drive 4.
  Platform().currentDirs = {{1, ""}, {2, ""}, {3, ""}};
  Platform().loadable["C:\\KELMARIS.DLL"] = 13;
  TvModule module = 0;
  EXPECT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(module, 13u);
  const std::vector<std::string> expected = {
      "SetHardErrorPopups(0)",   "LoadModule(0, \"KELMARIS\")",
      "QueryCurrentDir(1, 257)", "LoadModule(260, \"A:\\KELMARIS.DLL\")",
      "QueryCurrentDir(2, 257)", "LoadModule(260, \"B:\\KELMARIS.DLL\")",
      "QueryCurrentDir(3, 257)", "LoadModule(260, \"C:\\KELMARIS.DLL\")",
      "SetHardErrorPopups(1)",
  };
  EXPECT_EQ(Platform().calls, expected);
}

TEST_F(ResourceModuleTest, CurrentDirectoryGetsOneSeparator) {
  // The directory "TOOLS" comes without separators, so one is added before the file name. The
  // roots of A to C must not get a second one, which would give "A:\\\\KELMARIS.DLL" in these
  // literals.
  Platform().currentDirs = {{1, ""}, {2, ""}, {3, ""}, {4, "TOOLS"}};
  Platform().loadable["D:\\TOOLS\\KELMARIS.DLL"] = 14;
  TvModule module = 0;
  EXPECT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(module, 14u);
  const std::vector<std::string> expected = {
      "LoadModule(0, \"KELMARIS\")",
      "LoadModule(260, \"A:\\KELMARIS.DLL\")",
      "LoadModule(260, \"B:\\KELMARIS.DLL\")",
      "LoadModule(260, \"C:\\KELMARIS.DLL\")",
      "LoadModule(260, \"D:\\TOOLS\\KELMARIS.DLL\")",
  };
  EXPECT_EQ(LoadCalls(), expected);
}

TEST_F(ResourceModuleTest, AllAttemptsFailingGiveTheErrorOfDriveZ) {
  // Y gets a different error from Z, so a search that kept an earlier drive's code would be
  // noticed.
  Platform().loadErrors["Y:\\KELMARIS.DLL"] = TV_ERROR_NOT_READY;
  Platform().loadErrors["Z:\\KELMARIS.DLL"] = TV_ERROR_INVALID_DRIVE;
  TvModule module = 0;
  EXPECT_EQ(LoadResourceModule(&module), static_cast<uint32_t>(TV_ERROR_INVALID_DRIVE));
  EXPECT_EQ(module, 0u);
  const std::vector<std::string> loads = LoadCalls();
  // One attempt by bare name and 26 drives make 27 loads, so index 26 is drive Z.
  ASSERT_EQ(loads.size(), 27u);
  EXPECT_EQ(loads[26], "LoadModule(260, \"Z:\\KELMARIS.DLL\")");
  // Popups must be switched on again on the failing path too.
  EXPECT_EQ(Platform().calls.back(), "SetHardErrorPopups(1)");
}

TEST_F(ResourceModuleTest, SecondCallCutsNothing) {
  TvModule module = 0;
  LoadResourceModule(&module);
  // The first call failed on every attempt but has already prepared the names. The second must ask
  // for "KELMARIS" in full, not for a name shortened once more.
  Platform().calls.clear();
  Platform().loadable["KELMARIS"] = 12;
  EXPECT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(LoadCalls(), std::vector<std::string>{"LoadModule(0, \"KELMARIS\")"});
  EXPECT_STREQ(State->Literals.ModuleBareName, "KELMARIS");
}

// A current directory too long for the separator and the file name (the query allows up
// to 256 characters) makes that drive fail without a load, and the search goes on.
TEST_F(ResourceModuleTest, CurrentDirectoryTooLongForThePathIsSkipped) {
  // 244 is the first length that does not fit: 3 + 244 + 1 + 12 is 260 characters, which leaves no
  // room for the NUL in 260 bytes. 256 is the longest the query can return.
  for (size_t length : {244u, 256u}) {
    ResetPlatform();
    Platform().currentDirs = {{3, std::string(length, 'L')}, {4, ""}};
    Platform().loadable["D:\\KELMARIS.DLL"] = 15;
    TvModule module = 0;
    EXPECT_EQ(LoadResourceModule(&module), 0u);
    EXPECT_EQ(module, 15u);
    // Looks for the start of the long path, so a load with a cut-off version of it would be caught
    // as well.
    for (const std::string& load : LoadCalls()) {
      EXPECT_EQ(load.find("C:\\LLL"), std::string::npos) << load;
    }
  }
}

TEST_F(ResourceModuleTest, LongestCurrentDirectoryThatFitsIsTried) {
  // 3 + 243 + 1 + 12 characters and the NUL fill the 260-byte buffer exactly.
  const std::string dir(243, 'L');
  Platform().currentDirs = {{3, dir}};
  const std::string path = "C:\\" + dir + "\\KELMARIS.DLL";
  // The platform loads this exact path, so losing even one character would make the load miss.
  Platform().loadable[path] = 16;
  TvModule module = 0;
  EXPECT_EQ(LoadResourceModule(&module), 0u);
  EXPECT_EQ(module, 16u);
}

class CreateHelpTest : public ResourceModuleTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, as it resets the platform and the module state and would
    // wipe the module handle and strings set here.
    ResourceModuleTest::SetUp();
    State->ResourceModule = 5;
    Platform().strings[5] = {{8, "Display Driver Install Help"},
                             {9, "Display Driver Install"},
                             {10, "Help not available."}};
  }
};

TEST_F(CreateHelpTest, FillsTheRecordAndPatchesTheBootDrive) {
  // Drive 4 is D, and the expected library path below begins with that letter.
  Platform().bootDrive = 4;
  TvHelpInstance instance = 0;
  CreateHelp(&instance);
  EXPECT_EQ(instance, 41u);
  // The anchor opened for the help instance is kept in the process state, and the calls listed
  // below show no CloseAnchor on success.
  EXPECT_EQ(Process.HelpAnchor, 100u);
  const HelpInitRecord& record = Platform().lastHelpRecord;
  EXPECT_EQ(record.size, sizeof(HelpInitRecord));
  EXPECT_EQ(record.tutorial, nullptr);
  EXPECT_EQ(record.helpTable, 0xFFFF0384u);
  EXPECT_EQ(record.helpTableModule, 0u);
  EXPECT_EQ(record.actionModule, 0u);
  EXPECT_EQ(record.acceleratorId, 0u);
  EXPECT_EQ(record.actionBarId, 0u);
  EXPECT_EQ(record.showPanelIds, 0u);
  EXPECT_EQ(Platform().lastHelpTitle, "Display Driver Install Help");
  EXPECT_EQ(Platform().lastHelpLibrary, "D:\\TALVEN\\HELP\\BRENTHOL.HLP");
  const std::vector<std::string> expected = {"OpenAnchor -> 100", "LoadString(100, 5, 8, 260)",
                                             "CreateHelpInstance(100)"};
  EXPECT_EQ(Platform().calls, expected);
}

TEST_F(CreateHelpTest, FailureShowsTheBoxAndLeavesNoInstance) {
  struct Case {
    TvHelpInstance handle;
    uint32_t returnCode;
    bool destroyed;
  };
  // Either sign alone counts as failure: a zero handle with return code 0, or a return code of 7
  // with handle 42. In the last case an instance exists, so it must also be destroyed.
  const Case cases[] = {{0, 0, false}, {0, 7, false}, {42, 7, true}};
  for (const Case& c : cases) {
    // The reset clears the strings as well, so they are set again for each round. The module state
    // is not reset and still names module 5.
    ResetPlatform();
    Platform().strings[5] = {{8, "Display Driver Install Help"},
                             {9, "Display Driver Install"},
                             {10, "Help not available."}};
    Platform().helpHandle = c.handle;
    Platform().helpReturnCode = c.returnCode;
    // Starts at 99 so that the 0 expected afterwards proves CreateHelp wrote it.
    TvHelpInstance instance = 99;
    CreateHelp(&instance);
    EXPECT_EQ(instance, 0u);
    std::vector<std::string> expected = {
        "OpenAnchor -> 100",
        "LoadString(100, 5, 8, 260)",
        "CreateHelpInstance(100)",
        "LoadString(100, 5, 9, 260)",
        "LoadString(100, 5, 10, 260)",
        "ShowMessageBox(1, 1, \"Help not available.\", \"Display Driver Install\", 0, 0x4030)",
    };
    // The half-made instance is destroyed after the box has been shown, so this call comes last.
    if (c.destroyed)
      expected.push_back("DestroyHelpInstance(42)");
    EXPECT_EQ(Platform().calls, expected) << "handle " << c.handle << " rc " << c.returnCode;
  }
}

}  // namespace
}  // namespace hosttest
