// The secondary entry points and the adapter choice, against the recording platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "host/secondary.h"
#include "tests/support/recording_platform.h"

namespace hosttest {
namespace {

using testsupport::Platform;
using testsupport::ResetPlatform;

// A secondary list whose names are C-heap blocks of the sizes the test gives; the fake
// QueryBlockSize knows those sizes.
class EntryList {
 public:
  // Each pair gives a name and the size of its block, which may be larger or smaller than the text
  // needs. The nodes are sized once, before linking, so the addresses in next stay valid.
  explicit EntryList(const std::vector<std::pair<std::string, size_t>>& names) {
    nodes_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      nodes_[i] = InstallEntry{};
      nodes_[i].next = i + 1 < names.size() ? &nodes_[i + 1] : nullptr;
      const auto& [text, size] = names[i];
      // The link is already set at this point, so an entry without storage stays in the chain with
      // a null name and the entries after it can still be reached.
      if (size == 0)
        continue;  // an entry without name storage
      char* block = static_cast<char*>(std::malloc(size));
      std::memset(block, 0, size);
      // Copies at most size - 1 characters into the zeroed block, so the name is always
      // terminated, even when the text is too long for it.
      std::memcpy(block, text.c_str(), std::min(size - 1, text.size()));
      nodes_[i].name = block;
      Platform().blockSizes[block] = static_cast<uint32_t>(size);
    }
  }
  // free accepts null, so entries without storage need no test.
  ~EntryList() {
    for (InstallEntry& node : nodes_)
      std::free(node.name);
  }
  // A copy would free the same blocks a second time, and its next pointers would still lead into
  // the source's nodes.
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  InstallEntry* First() { return nodes_.empty() ? nullptr : &nodes_[0]; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // A null name is given as "(none)", which keeps it apart from a block holding an empty string.
    for (const InstallEntry& node : nodes_)
      names.push_back(node.name ? node.name : "(none)");
    return names;
  }

 private:
  std::vector<InstallEntry> nodes_;
};

// Starts from a zeroed structure and cuts packed to the size of the area. Input that is too long
// loses its end, possibly with the last text's NUL, which is how the overrun cases below are made.
ConfigSelection Selection(const std::string& packed, uint32_t index) {
  ConfigSelection selection{};
  std::memcpy(selection.choiceTexts, packed.data(),
              std::min(packed.size(), sizeof(selection.choiceTexts)));
  selection.selectionIndex = index;
  return selection;
}

// The texts take 10, 13 and 14 bytes with their NULs, 37 in all. The 38th byte is the literal's
// own terminator, so the third text is followed by an empty one.
const std::string kThreeTexts("S3 Trio64\0Tseng ET4000\0Cirrus GD5434\0", 38);

TEST(ApplyAdapterSelectionTest, TheIndexedTextNamesEveryEntry) {
  struct Case {
    uint32_t index;
    const char* expected;  // nullptr: names unchanged
  };
  // Indexes count from 1: index 2 starts at byte 10, after "S3 Trio64" and its NUL. Index 0, an
  // index past the third text and the largest 32-bit value must all leave the names alone.
  const Case cases[] = {
      {1, "S3 Trio64"},      {2, "Tseng ET4000"},
      {3, "Cirrus GD5434"},  {0, nullptr},  // no text chosen
      {4, nullptr},                         // past the last text
      {0xFFFFFFFF, nullptr},
  };
  for (const Case& c : cases) {
    ResetPlatform();
    EntryList list({{"old one", 64}, {"old two", 64}, {"old three", 64}});
    ConfigSelection selection = Selection(kThreeTexts, c.index);
    ApplyAdapterSelection(list.First(), &selection);
    // A std::string must not be built from a null pointer, so the "unchanged" cases get an empty
    // placeholder that is not used.
    const std::string name = c.expected ? c.expected : "";
    const std::vector<std::string> expected =
        c.expected ? std::vector<std::string>{name, name, name}
                   : std::vector<std::string>{"old one", "old two", "old three"};
    EXPECT_EQ(list.Names(), expected) << "index " << c.index;
  }
}

TEST(ApplyAdapterSelectionTest, TextsThatRunPastTheAreaAreNotUsed) {
  // 200 + 1 bytes, then a second text of 60 bytes whose NUL would lie at byte 261.
  const std::string first(200, 'a');
  const std::string second(60, 'b');
  struct Case {
    std::string packed;
    uint32_t index;
    std::string expected;
  };
  // The area holds 256 bytes. In the first two cases the second text starts at byte 201, so only
  // 55 of its 60 characters are copied and no NUL follows; index 1 still works because the first
  // text is complete. With 255 characters and a NUL the area is exactly full, and the text is
  // valid.
  const std::vector<Case> cases = {
      {first + '\0' + second, 1, first},
      {first + '\0' + second, 2, "old"},                         // cut by the end of the area
      {std::string(256, 'c'), 1, "old"},                         // no NUL at all
      {std::string(255, 'd') + '\0', 1, std::string(255, 'd')},  // NUL in the last byte
  };
  for (const Case& c : cases) {
    ResetPlatform();
    // A block of 300 bytes has room for every text here, so a kept name can only come from the
    // check on the area, not from a lack of space in the entry.
    EntryList list({{"old", 300}});
    ConfigSelection selection = Selection(c.packed, c.index);
    ApplyAdapterSelection(list.First(), &selection);
    EXPECT_EQ(list.Names(), std::vector<std::string>{c.expected}) << "index " << c.index;
  }
}

TEST(ApplyAdapterSelectionTest, EntriesWithoutRoomKeepTheirNames) {
  ResetPlatform();
  // "Tseng ET4000" needs 13 bytes with its NUL.
  EntryList list({{"a", 13}, {"b", 12}, {"", 0}, {"d", 64}});
  // A block of exactly 13 bytes is enough and one of 12 is not. An entry that cannot take the name
  // is passed over without ending the walk, as the renamed fourth entry shows.
  ConfigSelection selection = Selection(kThreeTexts, 2);
  ApplyAdapterSelection(list.First(), &selection);
  const std::vector<std::string> expected = {"Tseng ET4000", "b", "(none)", "Tseng ET4000"};
  EXPECT_EQ(list.Names(), expected);
}

TEST(ApplyAdapterSelectionTest, EmptyListChangesNothing) {
  ResetPlatform();
  ConfigSelection selection = Selection(kThreeTexts, 1);
  ApplyAdapterSelection(nullptr, &selection);
  EXPECT_TRUE(Platform().calls.empty());
}

// ---- The entry points ------------------------------------------------------------------

struct Readers {
  // By default both readers succeed and index 3 picks "Cirrus GD5434"; a test changes only the
  // fields it is about.
  uint32_t adapterResult = 0;
  uint32_t monitorResult = 0;
  std::string packed = kThreeTexts;
  uint32_t index = 3;
  std::vector<std::string> calls;
};
// Leads the callbacks, which have no context argument, to the running test's data. It is set in
// SetUp and null again after TearDown.
Readers* readers = nullptr;

uint32_t ReadAdapter(TvWindow owner, const char* fileName, ConfigSelection* selection) {
  readers->calls.push_back("ReadAdapterConfig(" + std::to_string(owner) + ", " + fileName + ")");
  if (readers->adapterResult == 0)
    *selection = Selection(readers->packed, readers->index);
  return readers->adapterResult;
}

uint32_t ReadMonitor(TvWindow owner, const char* fileName, void* area) {
  readers->calls.push_back("ReadMonitorConfig(" + std::to_string(owner) + ", " + fileName + ")");
  std::memset(area, 0x5A, KELMARIS_MONITOR_CONFIG_AREA_SIZE);  // the whole area is the reader's
  return readers->monitorResult;
}

// Writes to the same list as the readers, so one comparison checks the order of reading and
// logging together.
uint32_t LogText(const char* text) {
  readers->calls.push_back(std::string("LogText(") + text + ")");
  return 0;
}

class SecondaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    InitModuleState(State);
    // Clears the callback kept from an earlier test, so a value found in Process.LogText
    // afterwards was put there by the call under test.
    Process = ProcessState{};
    State->ResourceModule = 5;
    // Only the text for code 4 and the box title, string 6, are needed by the failing-monitor
    // tests.
    Platform().strings[5] = {{4, "DOS SVGA Configuration Utility Not Found"},
                             {6, "SVGA Installation Error"}};
    list_ = std::make_unique<EntryList>(
        std::vector<std::pair<std::string, size_t>>{{"SVGA adapter", 64}, {"SVGA monitor", 64}});
    readers = &readers_;
    params_.ReadAdapterConfig = ReadAdapter;
    params_.ReadMonitorConfig = ReadMonitor;
    params_.LogText = LogText;
    params_.secondaryEntries = list_->First();
  }
  void TearDown() override { readers = nullptr; }

  bool BoxShown() const {
    for (const std::string& call : Platform().calls) {
      if (call.rfind("ShowMessageBox", 0) == 0)
        return true;
    }
    return false;
  }

  Readers readers_;
  HostParams params_{};
  std::unique_ptr<EntryList> list_;  // made after the fake is reset: it registers its blocks
};

TEST_F(SecondaryTest, SelectedRenamesTheEntriesThenReadsTheMonitor) {
  EXPECT_EQ(SELECTED_SECONDARY(33, &params_), 0u);
  EXPECT_EQ(list_->Names(), (std::vector<std::string>{"Cirrus GD5434", "Cirrus GD5434"}));
  const std::vector<std::string> expected = {"ReadAdapterConfig(33, ADAPTER.CFG)",
                                             "ReadMonitorConfig(33, MONITOR.CFG)"};
  EXPECT_EQ(readers_.calls, expected);
  EXPECT_FALSE(BoxShown());
  // The entry point stores the host's callback in the process state, which is where the error box
  // and the log writer look for it.
  EXPECT_EQ(Process.LogText, &LogText);
}

TEST_F(SecondaryTest, SelectedPassesTheAdapterReadersCodeAndStops) {
  readers_.adapterResult = 5;
  EXPECT_EQ(SELECTED_SECONDARY(33, &params_), 5u);
  EXPECT_EQ(list_->Names(), (std::vector<std::string>{"SVGA adapter", "SVGA monitor"}));
  // The single call shows that the monitor is not read after the adapter reader fails.
  EXPECT_EQ(readers_.calls, std::vector<std::string>{"ReadAdapterConfig(33, ADAPTER.CFG)"});
  EXPECT_FALSE(BoxShown());
}

TEST_F(SecondaryTest, SelectedShowsAndLogsTheMonitorReadersCode) {
  readers_.monitorResult = 4;
  readers_.index = 1;
  EXPECT_EQ(SELECTED_SECONDARY(33, &params_), 4u);
  // The names are changed before the monitor reader reports its failure, and they stay changed.
  EXPECT_EQ(list_->Names(), (std::vector<std::string>{"S3 Trio64", "S3 Trio64"}));
  const std::vector<std::string> expected = {
      "ReadAdapterConfig(33, ADAPTER.CFG)", "ReadMonitorConfig(33, MONITOR.CFG)",
      "LogText( 03/07/2026  14:05:09 )", "LogText(DOS SVGA Configuration Utility Not Found)"};
  EXPECT_EQ(readers_.calls, expected);
  // Searches for the one call instead of comparing the whole list, because the alarm and the
  // string loads are recorded there too. Owner 33 must arrive at the box unchanged.
  EXPECT_NE(std::find(Platform().calls.begin(), Platform().calls.end(),
                      "ShowMessageBox(1, 33, \"DOS SVGA Configuration Utility Not Found\", "
                      "\"SVGA Installation Error\", 402, 0x5040)"),
            Platform().calls.end());
}

TEST_F(SecondaryTest, SelectedWithoutEntriesStillReadsTheMonitor) {
  params_.secondaryEntries = nullptr;
  readers_.monitorResult = 4;
  EXPECT_EQ(SELECTED_SECONDARY(33, &params_), 4u);
  // The list still exists but is not passed in, so its names must not change; the reader's code is
  // returned all the same.
  EXPECT_EQ(list_->Names(), (std::vector<std::string>{"SVGA adapter", "SVGA monitor"}));
}

TEST_F(SecondaryTest, SelectedWithoutLogCallbackShowsTheBoxAndLogsNothing) {
  params_.LogText = nullptr;
  Process.LogText = LogText;  // left by an earlier call: replaced by none
  readers_.monitorResult = 4;
  EXPECT_EQ(SELECTED_SECONDARY(33, &params_), 4u);
  EXPECT_TRUE(BoxShown());
  const std::vector<std::string> expected = {"ReadAdapterConfig(33, ADAPTER.CFG)",
                                             "ReadMonitorConfig(33, MONITOR.CFG)"};
  EXPECT_EQ(readers_.calls, expected);
}

TEST_F(SecondaryTest, DefaultReadsOnlyTheMonitorAndShowsNothing) {
  struct Case {
    uint32_t monitorResult;
    uint32_t expected;
  };
  // Any nonzero code gives 0xFFFF: 4 is replaced, and 0xFFFF stays as it is. The checks after the
  // call also hold that the adapter is not read, no entry is renamed and no box appears, even on
  // failure.
  for (const Case& c : {Case{0, 0}, Case{4, 0xFFFF}, Case{0xFFFF, 0xFFFF}}) {
    readers_.calls.clear();
    readers_.monitorResult = c.monitorResult;
    EXPECT_EQ(DEFAULT_SECONDARY(34, &params_), c.expected);
    EXPECT_EQ(readers_.calls, std::vector<std::string>{"ReadMonitorConfig(34, MONITOR.CFG)"});
    EXPECT_EQ(list_->Names(), (std::vector<std::string>{"SVGA adapter", "SVGA monitor"}));
    EXPECT_FALSE(BoxShown());
  }
}

}  // namespace
}  // namespace hosttest
