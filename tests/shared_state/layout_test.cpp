// The layout of the module's machine-wide state. A host of the i686 build and a host of the
// x86_64 build on one machine map one state, so both builds must lay ModuleState out
// byte for byte alike: the same size (the shared-segment service refuses a second size)
// and the same offsets (a same-sized state laid out otherwise would be read wrong). The
// numbers below are what every build must give; and where the build of the other width is
// at hand, a host of each shares the state in fact.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "tests/shared_state/state_machine.h"

namespace sharedstate {
namespace {

// Only numbers and texts, in 4-byte units: no pointer, whose width differs.
constexpr size_t kStateSize = 18500;
static_assert(sizeof(ModuleState) == kStateSize,
              "ModuleState must have one size in every build: hosts of the i686 and x86_64 "
              "builds share it");
static_assert(alignof(ModuleState) == 4, "ModuleState holds 32-bit numbers and texts only");

struct Member {
  const char* name;
  size_t offset;
  size_t expected;
};

TEST(StateLayoutTest, EveryMemberLiesWhereEveryBuildPutsIt) {
  const std::vector<Member> members = {
      {"ForceDetection", offsetof(ModuleState, ForceDetection), 0},
      {"HighResCapable", offsetof(ModuleState, HighResCapable), 4},
      {"UtilityRequested", offsetof(ModuleState, UtilityRequested), 8},
      {"ResourceModule", offsetof(ModuleState, ResourceModule), 12},
      {"HasRequestedMode", offsetof(ModuleState, HasRequestedMode), 16},
      {"RequestedMode", offsetof(ModuleState, RequestedMode), 20},
      {"HasUtilityCommand", offsetof(ModuleState, HasUtilityCommand), 280},
      {"UtilityCommand", offsetof(ModuleState, UtilityCommand), 284},
      {"DetectedModes", offsetof(ModuleState, DetectedModes), 544},
      {"OfferedModes", offsetof(ModuleState, OfferedModes), 9248},
      {"FileDialogTitle", offsetof(ModuleState, FileDialogTitle), 17952},
      {"Literals", offsetof(ModuleState, Literals), 18212},
      {"Literals.ScriptPath", offsetof(ModuleState, Literals.ScriptPath), 18212},
      {"Literals.HelpLibraryPath", offsetof(ModuleState, Literals.HelpLibraryPath), 18436},
      {"Literals.ModuleBareName", offsetof(ModuleState, Literals.ModuleBareName), 18468},
      {"Literals.ModuleFileName", offsetof(ModuleState, Literals.ModuleFileName), 18484},
  };
  for (const Member& member : members)
    EXPECT_EQ(member.offset, member.expected) << member.name;
  EXPECT_EQ(sizeof(ModuleState::RequestedMode), 260u);
  EXPECT_EQ(sizeof(ModuleState::UtilityCommand), 260u);
  EXPECT_EQ(sizeof(ModuleState::DetectedModes), 8704u);
}

// The module maps exactly one ModuleState of this build: the segment's file, whose size is
// the segment's, holds sizeof(ModuleState) bytes while a host has the module loaded.
TEST(StateLayoutTest, TheModuleMapsOneModuleState) {
  StateMachine machine;
  std::unique_ptr<HostProcess> host =
      machine.Start("host", "", {"--stay", "primary", "--mode", "800x600x256"});
  ASSERT_TRUE(machine.ReadResult(*host)) << host->Out() << host->Err();
  EXPECT_EQ(std::filesystem::file_size(machine.SegmentFile()), sizeof(ModuleState));
  host->CloseStdin();
  EXPECT_EQ(host->Wait(), 0);
}

// ---- Hosts of the two builds ----------------------------------------------------------------

const fs::path kPeerBuild = PEER_BUILD_DIR;
const fs::path kSource = KELMARIS_SOURCE_DIR;

// ELF class of a file: 1 for 32-bit, 2 for 64-bit, 0 for anything else.
int ElfClass(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[5] = {};
  in.read(header, sizeof(header));
  if (!in || std::string(header, 4) !=
                 "\x7f"
                 "ELF")
    return 0;
  return header[4];
}

// The other build's host, when it is there, of the other width, and built since the
// state's layout last changed (an older one may lay the state out otherwise; that is no
// fault of this tree). Else why not.
std::string PeerUnusable() {
  if (kPeerBuild.empty())
    return "no build of the other width is named (SHARED_STATE_PEER_BUILD)";
  const fs::path host = kPeerBuild / "bin" / "kelmaris-host";
  const fs::path module = kPeerBuild / "bin" / "KELMARIS.DLL";
  std::error_code ec;
  if (!fs::exists(host, ec) || !fs::exists(module, ec))
    return "no build at " + kPeerBuild.string();
  const int own = sizeof(void*) == 4 ? 1 : 2;
  if (ElfClass(module) != 3 - own)
    return module.string() + " is not of the other width";
  const fs::file_time_type built = fs::last_write_time(module, ec);
  for (const char* header : {"host/module_state.h", "include/kelmaris/kelmaris.h",
                             "modes/mode_table.h", "platform/os_services.h"}) {
    if (fs::last_write_time(kSource / header, ec) > built)
      return module.string() + " is older than " + header + ": rebuild it";
  }
  return "";
}

struct Order {
  const char* name;
  bool peerFirst;
};
void PrintTo(const Order& order, std::ostream* out) {
  *out << order.name;
}

class TwoBuildsTest : public testing::TestWithParam<Order> {};

// A host of one build detects with a requested mode and stays loaded; a host of the other
// build then neither detects nor asks: it found the forced detection cleared and the
// requested mode in the one state they share.
TEST_P(TwoBuildsTest, HostsOfBothWidthsShareOneState) {
  const std::string unusable = PeerUnusable();
  if (!unusable.empty())
    GTEST_SKIP() << unusable;
  const fs::path peer = kPeerBuild / "bin" / "kelmaris-host";
  const fs::path firstHost = GetParam().peerFirst ? peer : kHost;
  const fs::path secondHost = GetParam().peerFirst ? kHost : peer;

  StateMachine machine;
  std::unique_ptr<HostProcess> first =
      machine.Start("first", "", {"--stay", "primary", "--mode", "800x600x256"}, firstHost);
  ASSERT_TRUE(machine.ReadResult(*first)) << first->Out() << first->Err();
  EXPECT_EQ(first->Out(), OutputAround("800x600 256 colours", "800x600x256")) << first->Err();
  EXPECT_NE(machine.Transcript("first").find("dialog 315 open"), std::string::npos)
      << machine.Transcript("first");
  EXPECT_EQ(machine.Sessions().size(), 1u);

  const HostRun second = machine.Run("second", "", {"primary"}, secondHost);
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, OutputAround("800x600 256 colours", "800x600x256")) << second.err;
  EXPECT_EQ(machine.Transcript("second"), "");
  EXPECT_EQ(machine.Sessions().size(), 1u);

  first->CloseStdin();
  EXPECT_EQ(first->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoBuildsTest,
                         testing::Values(Order{"OtherBuildFirst", true},
                                         Order{"ThisBuildFirst", false}),
                         [](const testing::TestParamInfo<Order>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sharedstate
