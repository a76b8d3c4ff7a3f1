// The host interface through the real bin/KELMARIS.DLL, loaded as a host loads it
// (LoadModuleFromHostPath, QueryProcAddress), on a temporary machine with the script front
// end and the virtual clock. The test is the host: its callbacks record what the module
// asks of them, and the front end's transcript records the boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kelmaris/kelmaris.h"
#include "platform/module_format.h"
#include "platform/os_services.h"
#include "platform/window_services.h"
#include "system/machine.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"
#include "tests/support/test_machine.h"

namespace hosttest {
namespace {

using testsupport::TestMachine;

namespace fs = std::filesystem;

// The machine and the loaded module, once per process: the module's state lasts while it
// stays loaded, as it does for a host.
class LoadedMachine {
 public:
  // The function-local static is built on the first call and kept until the process ends. Tests
  // that run in one process therefore share the machine and the module's state, and a test must
  // not count on a freshly loaded module.
  static LoadedMachine& Get() {
    static LoadedMachine machine;
    return machine;
  }
  const fs::path& Dir() const { return machine_.Dir(); }
  TvModule Module() const { return module_; }

  // Looks the procedure up by number, with a null name. A failed query is reported but does not
  // stop the test, so callers should pass only ordinals the module exports.
  KelmarisEntryPointFn Entry(uint32_t ordinal) const {
    void* procedure = nullptr;
    EXPECT_EQ(QueryProcAddress(module_, ordinal, nullptr, &procedure), 0u);
    return reinterpret_cast<KelmarisEntryPointFn>(procedure);
  }

 private:
  // The drive, path, clock and front-end settings are made before SelectMachine, so they are in
  // place when the module is loaded. A constructor cannot use the ASSERT macros, which return from
  // the function, so a failed load is recorded with ADD_FAILURE and SetUp then stops each test on
  // the module handle.
  LoadedMachine() {
    machine_.SetBootDrive('C');
    machine_.SetPath("C:\\TALVEN");
    machine_.AddDrive('C');
    machine_.UseVirtualClock();
    machine_.SetToml("ui", "frontend", "\"script\"");
    machine_.WriteOnDrive("C:\\TALVEN\\README.TXT", "no SVGA.EXE on this machine\r\n");
    talven::SelectMachine(machine_.Dir());
    const TvResult rc = talven::LoadModuleFromHostPath(KELMARIS_DLL_PATH, &module_);
    if (rc != 0) {
      ADD_FAILURE() << "cannot load " << KELMARIS_DLL_PATH << ": " << rc;
    }
  }

  TestMachine machine_{"kelmaris-host"};
  // Stays 0 when the load fails; SetUp tests for that value.
  TvModule module_ = 0;
};

// What the test host's callbacks saw, and what they answer.
struct HostRecord {
  std::vector<std::string> calls;
  uint32_t adapterResult = 0;
  uint32_t monitorResult = 0;
  std::string packed;
  uint32_t index = 1;
};
// The callbacks are plain function pointers with no context argument, so they reach the running
// test's record through this global. SetUp points it at the fixture's member and TearDown clears
// it; a callback may run only between the two.
HostRecord* record = nullptr;

uint32_t ReadAdapter(TvWindow owner, const char* fileName, ConfigSelection* selection) {
  record->calls.push_back("adapter " + std::to_string(owner) + " " + fileName);
  // The selection is filled only on success, so a failing reader leaves the caller's structure as
  // it was. The copy takes the whole of packed, embedded NULs included, and packed must fit in
  // choiceTexts.
  if (record->adapterResult == 0) {
    std::memcpy(selection->choiceTexts, record->packed.data(), record->packed.size());
    selection->selectionIndex = record->index;
  }
  return record->adapterResult;
}

uint32_t ReadMonitor(TvWindow owner, const char* fileName, void*) {
  record->calls.push_back("monitor " + std::to_string(owner) + " " + fileName);
  return record->monitorResult;
}

// Reports success with an empty list, so the module gets no install entries from this host.
uint32_t GetEntries(InstallEntry** head, uint32_t, uint32_t) {
  record->calls.push_back("entries");
  *head = nullptr;
  return 0;
}

// Leaves a "choose" entry in the record, so an unexpected call breaks the tests that compare the
// call list, and answers with a nonzero code.
uint32_t ChooseModeNever(TvWindow, ModeRecord*, uint32_t, uint32_t) {
  record->calls.push_back("choose");
  return 7;
}

uint32_t Log(const char* text) {
  record->calls.push_back(std::string("log \"") + text + "\"");
  return 0;
}

// Secondary entries with C-heap names of 64 bytes.
class Entries {
 public:
  // The vector gets its final size before the links are made, because each next pointer is the
  // address of a neighbouring element and a later growth would leave it dangling. The last node's
  // next is null, and names count from 1: node 0 is "entry 1".
  explicit Entries(size_t count) : nodes_(count) {
    for (size_t i = 0; i < count; ++i) {
      nodes_[i] = InstallEntry{};
      nodes_[i].name = static_cast<char*>(std::calloc(1, 64));
      std::snprintf(nodes_[i].name, 64, "entry %zu", i + 1);
      nodes_[i].next = i + 1 < count ? &nodes_[i + 1] : nullptr;
    }
  }
  ~Entries() {
    for (InstallEntry& node : nodes_)
      std::free(node.name);
  }
  InstallEntry* First() { return nodes_.empty() ? nullptr : &nodes_[0]; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const InstallEntry& node : nodes_)
      names.emplace_back(node.name);
    return names;
  }

 private:
  std::vector<InstallEntry> nodes_;
};

// The explicit length keeps the embedded NULs: three texts of 9 characters plus a NUL each make 30
// bytes. Without it the string would end after "Adapter A".
const std::string kTexts("Adapter A\0Adapter B\0Adapter C\0", 30);

class ModuleTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can use the module
  // handle and the front end without checking them again.
  void SetUp() override {
    LoadedMachine& machine = LoadedMachine::Get();
    ASSERT_NE(machine.Module(), 0u);
    // A fresh answers file and transcript for each test.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    answers_ = machine.Dir() / (name + ".answers");
    transcript_ = machine.Dir() / (name + ".transcript");
    // The temporary stream is closed at the end of this statement, so the answers are on disk
    // before the front end is given the path.
    std::ofstream(answers_) << "# no actions: every box takes its default button\n";
    std::string error;
    ASSERT_TRUE(talven::ui::ConfigureFrontEnd({"script", answers_, transcript_}, error)) << error;

    record_.packed = kTexts;
    record = &record_;
    params_.GetInstallEntries = GetEntries;
    params_.ChooseMode = ChooseModeNever;
    params_.ReadAdapterConfig = ReadAdapter;
    params_.ReadMonitorConfig = ReadMonitor;
    params_.LogText = Log;
    params_.secondaryEntries = entries_.First();
  }
  void TearDown() override { record = nullptr; }

  // Reads the file anew on each call, so the result holds what was written up to that moment, and
  // is empty if there is no file yet.
  std::vector<std::string> Transcript() const {
    std::vector<std::string> lines;
    std::ifstream in(transcript_);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // Searches the whole transcript of the current test, so a box shown by an earlier call in the
  // same test counts too.
  bool BoxShown() const {
    for (const std::string& line : Transcript()) {
      if (line.rfind("msgbox ", 0) == 0)
        return true;
    }
    return false;
  }

  fs::path answers_;
  fs::path transcript_;
  HostRecord record_;
  HostParams params_{};
  Entries entries_{3};
};

TEST_F(ModuleTest, EntryPointsAreExportedByNameAndOrdinal) {
  const char* names[] = {"DEFAULT_PRIMARY", "SELECTED_PRIMARY", "DEFAULT_SECONDARY",
                         "SELECTED_SECONDARY"};
  // Ordinal 0 with a name asks by name, and a nonzero ordinal with a null name asks by number.
  // Both must give the same address, with ordinal n matching names[n - 1].
  for (uint32_t ordinal = 1; ordinal <= 4; ++ordinal) {
    void* byName = nullptr;
    void* byOrdinal = nullptr;
    EXPECT_EQ(QueryProcAddress(LoadedMachine::Get().Module(), 0, names[ordinal - 1], &byName), 0u);
    EXPECT_EQ(QueryProcAddress(LoadedMachine::Get().Module(), ordinal, nullptr, &byOrdinal), 0u);
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal) << names[ordinal - 1];
  }
  void* none = nullptr;
  // The first number after the four entry points must not resolve.
  EXPECT_NE(QueryProcAddress(LoadedMachine::Get().Module(), 5, nullptr, &none), 0u);
}

TEST_F(ModuleTest, SelectedSecondaryNamesEveryEntryWithTheChosenText) {
  struct Case {
    uint32_t index;
    const char* name;
  };
  // The index counts from 1: index 3 passes over two texts and gives "Adapter C". New entries for
  // each case keep the names set by the first from hiding a failure in the second.
  for (const Case& c : {Case{1, "Adapter A"}, Case{3, "Adapter C"}}) {
    Entries entries(3);
    params_.secondaryEntries = entries.First();
    record_.index = c.index;
    record_.calls.clear();
    EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_SELECTED_SECONDARY)(21, &params_), 0u);
    EXPECT_EQ(entries.Names(), (std::vector<std::string>{c.name, c.name, c.name}));
    EXPECT_EQ(record_.calls,
              (std::vector<std::string>{"adapter 21 ADAPTER.CFG", "monitor 21 MONITOR.CFG"}));
  }
  EXPECT_FALSE(BoxShown());
}

TEST_F(ModuleTest, SelectedSecondaryWithoutEntriesReturnsTheMonitorResult) {
  params_.secondaryEntries = nullptr;
  EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_SELECTED_SECONDARY)(21, &params_), 0u);
  EXPECT_EQ(record_.calls,
            (std::vector<std::string>{"adapter 21 ADAPTER.CFG", "monitor 21 MONITOR.CFG"}));
  // The fixture's entries still exist but are not reachable from the parameters, so their names
  // must stay.
  EXPECT_EQ(entries_.Names(), (std::vector<std::string>{"entry 1", "entry 2", "entry 3"}));
}

TEST_F(ModuleTest, FailingAdapterReaderEndsTheCallWithItsCode) {
  record_.adapterResult = 5;
  EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_SELECTED_SECONDARY)(21, &params_), 5u);
  EXPECT_EQ(record_.calls, std::vector<std::string>{"adapter 21 ADAPTER.CFG"});
  EXPECT_EQ(entries_.Names(), (std::vector<std::string>{"entry 1", "entry 2", "entry 3"}));
  EXPECT_FALSE(BoxShown());
}

TEST_F(ModuleTest, DefaultSecondaryReadsTheMonitorOnly) {
  struct Case {
    uint32_t monitor;
    uint32_t result;
  };
  // Any reader failure becomes 0xFFFF here: code 7 does not reach the host, unlike in the selected
  // entry point, which returns the reader's own code.
  for (const Case& c : {Case{0, 0}, Case{7, 0xFFFF}}) {
    record_.calls.clear();
    record_.monitorResult = c.monitor;
    EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_DEFAULT_SECONDARY)(22, &params_),
              c.result);
    EXPECT_EQ(record_.calls, std::vector<std::string>{"monitor 22 MONITOR.CFG"});
  }
  EXPECT_FALSE(BoxShown());
}

// A host that ran a primary install first: the module has loaded its resource module then
// (the primary call here fails, as the machine has no SVGA.EXE, after showing string 1), so
// the monitor reader's code 4 shows string 4 of the module's table, and the box's text is
// logged with the virtual clock's stamp.
TEST_F(ModuleTest, FailingMonitorReaderShowsAndLogsTheStringOfItsCode) {
  params_.requestedMode = "1024x768x256";
  EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_DEFAULT_PRIMARY)(23, &params_), 0xFFFFu);
  params_.requestedMode = nullptr;

  // Drops what the primary call recorded, so the comparison below covers the secondary call alone.
  record_.calls.clear();
  record_.monitorResult = 4;
  record_.index = 2;
  // The transcript already holds the primary call's lines. Requiring two more proves that the last
  // two, the alarm and the box, are new, and keeps the index size() - 2 in range.
  const size_t before = Transcript().size();
  EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_SELECTED_SECONDARY)(24, &params_), 4u);
  // The renaming comes before the monitor is read and is not undone when that reader fails: index
  // 2 leaves "Adapter B" on every entry although the call returns 4.
  EXPECT_EQ(entries_.Names(), (std::vector<std::string>{"Adapter B", "Adapter B", "Adapter B"}));
  const std::vector<std::string> expectedCalls = {
      "adapter 24 ADAPTER.CFG", "monitor 24 MONITOR.CFG", "log \" 03/07/2026  14:05:09 \"",
      "log \"DOS SVGA Configuration Utility Not Found\""};
  EXPECT_EQ(record_.calls, expectedCalls);
  const std::vector<std::string> transcript = Transcript();
  ASSERT_GE(transcript.size(), before + 2);
  EXPECT_EQ(transcript[transcript.size() - 2], "alarm");
  EXPECT_EQ(transcript.back(),
            "msgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
            "text=\"DOS SVGA Configuration Utility Not Found\" -> 1");
}

TEST_F(ModuleTest, WithoutLogCallbackTheBoxStillShowsAndNothingIsLogged) {
  params_.LogText = nullptr;
  record_.monitorResult = 4;
  // The missing callback changes only the logging: the reader's code is still returned, and the
  // box is looked for in the transcript because the record shows callbacks only.
  EXPECT_EQ(LoadedMachine::Get().Entry(KELMARIS_ORDINAL_SELECTED_SECONDARY)(24, &params_), 4u);
  EXPECT_EQ(record_.calls,
            (std::vector<std::string>{"adapter 24 ADAPTER.CFG", "monitor 24 MONITOR.CFG"}));
  EXPECT_TRUE(BoxShown());
}

}  // namespace
}  // namespace hosttest
