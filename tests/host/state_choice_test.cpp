// Which ModuleState a process works on: the machine's, mapped through the shared-segment
// service (here the recording platform's block), or a state of its own where that cannot
// be mapped. The first entry point settles it; later calls keep it, so what a call did to
// the process's own state is not lost when the machine's state turns up afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "host/module_state.h"
#include "kelmaris/kelmaris.h"
#include "platform/window_services.h"
#include "tests/support/recording_platform.h"

namespace hosttest {
namespace {

using testsupport::Platform;
using testsupport::ResetPlatform;

uint32_t ReadMonitor(TvWindow, const char*, void*) {
  return 0;
}

uint32_t ReadAdapter(TvWindow, const char*, ConfigSelection*) {
  return 5;  // no adapter chosen: the call ends there
}

class StateChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    DetachModuleState();  // as at load, before any entry point
    InitModuleState(State);
    params_.ReadMonitorConfig = ReadMonitor;
    params_.ReadAdapterConfig = ReadAdapter;
  }
  void TearDown() override { DetachModuleState(); }

  void MachineStateAvailable() { Platform().segment.assign(sizeof(ModuleState), 0); }
  ModuleState* MachineState() { return reinterpret_cast<ModuleState*>(Platform().segment.data()); }

  HostParams params_{};
};

TEST_F(StateChoiceTest, AStateOfItsOwnStaysWhenTheMachinesTurnsUpLater) {
  // The first call cannot map the machine's state: it works on the process's own.
  ModuleState* own = State;
  ASSERT_EQ(DEFAULT_SECONDARY(1, &params_), 0u);
  EXPECT_EQ(State, own);

  // What primary calls leave in it: detection done, a mode requested.
  State->ForceDetection = 0;
  State->HasRequestedMode = 1;
  std::strcpy(State->RequestedMode, "800x600x256");

  // The machine's state can be mapped now; the process keeps its own, unchanged.
  MachineStateAvailable();
  ASSERT_EQ(DEFAULT_SECONDARY(1, &params_), 0u);
  ASSERT_EQ(SELECTED_SECONDARY(1, &params_), 5u);
  EXPECT_EQ(State, own);
  EXPECT_EQ(Platform().segmentMaps, 0);
  EXPECT_EQ(State->ForceDetection, 0u);
  EXPECT_EQ(State->HasRequestedMode, 1u);
  EXPECT_STREQ(State->RequestedMode, "800x600x256");
}

TEST_F(StateChoiceTest, TheFirstCallMapsTheMachinesStateAndLaterCallsKeepIt) {
  // Not mappable at load, mappable at the first call: the machine's state, initialised by
  // this first mapper.
  MachineStateAvailable();
  ASSERT_EQ(DEFAULT_SECONDARY(1, &params_), 0u);
  EXPECT_EQ(State, MachineState());
  EXPECT_EQ(State->ForceDetection, 1u);
  EXPECT_STREQ(State->Literals.ScriptPath, "C:\\TALVEN\\SVGATMP.BAT");

  State->ForceDetection = 0;
  ASSERT_EQ(DEFAULT_SECONDARY(1, &params_), 0u);
  EXPECT_EQ(State, MachineState());
  EXPECT_EQ(State->ForceDetection, 0u);
  EXPECT_EQ(Platform().segmentMaps, 1);
}

TEST_F(StateChoiceTest, AMachineStateInUseIsTakenAsItIs) {
  // Another process initialised it and cleared the forced detection.
  MachineStateAvailable();
  Platform().segmentFirst = false;
  MachineState()->ForceDetection = 0;
  ASSERT_EQ(DEFAULT_SECONDARY(1, &params_), 0u);
  EXPECT_EQ(State, MachineState());
  EXPECT_EQ(State->ForceDetection, 0u);
}

}  // namespace
}  // namespace hosttest
