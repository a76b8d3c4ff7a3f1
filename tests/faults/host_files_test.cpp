// Host files of a machine and a run with something else in their place: a FIFO (which
// would make the host wait forever), or a link that leads out of the machine. kelmaris-host
// ends at once with its documented error: exit status 2 for the files it needs before the
// module is called, the readers' code 5 for the .CFG files. Nothing outside is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "tests/faults/fault_machine.h"

namespace fault_test {
namespace {

struct HostFileCase {
  const char* name;
  const char* file;  // in the machine directory
  bool secondary;    // SELECTED_SECONDARY (reads the .CFG files), else the primary install
  int exitStatus;
  const char* result;  // "" when the module is not called
};

void PrintTo(const HostFileCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> Args(const FaultMachine& machine, bool secondary) {
  machine.Write("run.answers", secondary ? "adapter 1\nmonitor 1\n" : "choose 640x480x256\n");
  std::vector<std::string> args = {"--machine", machine.Dir().string(), "--answers",
                                   (machine.Dir() / "run.answers").string()};
  if (secondary) {
    args.insert(args.end(), {"secondary", "--selected"});
  } else {
    args.insert(args.end(), {"primary", "--mode", "640x480x256"});
  }
  return args;
}

class HostFileTest : public ::testing::TestWithParam<HostFileCase> {};

TEST_P(HostFileTest, FifoInItsPlaceEndsTheRunAtOnce) {
  const HostFileCase& c = GetParam();
  FaultMachine machine;
  const std::vector<std::string> args = Args(machine, c.secondary);
  const fs::path file = machine.Dir() / c.file;
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  HostProcess host(machine.Dir(), args);
  // Within seconds, not the 30 s after which it is killed.
  EXPECT_EQ(host.Wait(30), c.exitStatus) << host.Out() << host.Err();
  EXPECT_TRUE(Contains(host.Err(), "FIFO")) << host.Err();
  if (*c.result) {
    EXPECT_TRUE(Contains(host.Out(), std::string("result ") + c.result + "\n")) << host.Out();
  }
}

TEST_P(HostFileTest, LinkOutOfTheMachineIsNotFollowed) {
  const HostFileCase& c = GetParam();
  FaultMachine machine;
  testsupport::TempDir outside{"kelmaris-outside"};
  const fs::path target = outside.Write("target", "outside\n");
  const std::vector<std::string> args = Args(machine, c.secondary);
  const fs::path file = machine.Dir() / c.file;
  fs::remove(file);
  fs::create_symlink(target, file);
  HostProcess host(machine.Dir(), args);
  EXPECT_EQ(host.Wait(30), c.exitStatus) << host.Out() << host.Err();
  EXPECT_TRUE(Contains(host.Err(), "leads outside the machine")) << host.Err();
  EXPECT_EQ(testsupport::ReadFile(target), "outside\n");
}

// A device (/dev/zero's own node) or a directory as ADAPTER.CFG: code 5 at once, instead of
// reading without end or failing later.
TEST(HostFileKindTest, DeviceOrDirectoryAsADriverFileIsRefusedAtOnce) {
  for (const char* kind : {"device", "directory"}) {
    SCOPED_TRACE(kind);
    FaultMachine machine;
    const std::vector<std::string> args = Args(machine, true);
    const fs::path file = machine.Dir() / "package" / "ADAPTER.CFG";
    fs::remove(file);
    if (std::string(kind) == "device") {
      if (mknod(file.c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) {
        std::printf("no device node can be made here: %s\n", strerror(errno));
        continue;
      }
    } else {
      fs::create_directory(file);
    }
    HostProcess host(machine.Dir(), args);
    EXPECT_EQ(host.Wait(30), 1) << host.Out() << host.Err();
    EXPECT_TRUE(Contains(host.Out(), "result 5\n")) << host.Out();
    EXPECT_TRUE(Contains(host.Err(), std::string("is a ") + kind + ", not a regular file"))
        << host.Err();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostFileTest,
    ::testing::Values(HostFileCase{"MachineToml", "machine.toml", false, 2, ""},
                      HostFileCase{"Package", "package/package.toml", false, 2, ""},
                      HostFileCase{"Answers", "run.answers", false, 2, ""},
                      HostFileCase{"Transcript", "transcript.txt", false, 2, ""},
                      HostFileCase{"InstallLog", "install.log", false, 2, ""},
                      HostFileCase{"AdapterCfg", "package/ADAPTER.CFG", true, 1, "5"},
                      HostFileCase{"MonitorCfg", "package/MONITOR.CFG", true, 1, "5"}),
    [](const ::testing::TestParamInfo<HostFileCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace fault_test
