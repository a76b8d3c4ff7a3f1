// The rewriting of the host's entry list around the chosen mode, for the expected shape
// and for the shapes outside it.
#include "host/apply_mode.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/entry_list.h"

namespace {

using kelmaris_test::EntryList;
using kelmaris_test::EntrySpec;
using kelmaris_test::MakeTable;

// The offered table with the record at chosenIndex flagged (-1: none).
std::vector<ModeRecord> Offered(const std::vector<std::string>& texts, int chosenIndex) {
  std::vector<ModeRecord> table = MakeTable(texts);
  // The index is used unchecked, so it must lie within the table that MakeTable returns.
  if (chosenIndex >= 0) {
    table[chosenIndex].chosen = 1;
  }
  return table;
}

// Head X, M1, M2, M3, P1, P2.
std::vector<EntrySpec> ExpectedShape() {
  // An entry with a second text is a mode entry, one with nullopt is a plain entry. The expected
  // chains count from the head as 0, so the modes are 1 to 3 and the plain entries 4 and 5.
  return {{"X", std::nullopt},    {"M1", "640x480x16"}, {"M2", "800x600x256"},
          {"M3", "1024x768x256"}, {"P1", std::nullopt}, {"P2", std::nullopt}};
}

// One list, one offered table and what the list must look like after the call. offeredCount is
// given apart from the number of texts, so that a case can flag a record the call is told not to
// look at. The text in what also becomes the test's name.
struct ApplyCase {
  const char* what;
  std::vector<EntrySpec> list;
  std::vector<std::string> offered;
  int chosenIndex;  // flagged record, -1 none
  uint32_t offeredCount;
  std::vector<int> chain;  // node indexes from the head afterwards
  std::string headName;
};

class ModesApply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ModesApply, RewritesTheList) {
  const ApplyCase& c = GetParam();
  EntryList list(c.list);
  // Taken before the call, because the rewriting changes links and the old ones are needed for the
  // check at the end.
  std::vector<InstallEntry*> nextBefore;
  for (size_t i = 0; i < list.size(); ++i) {
    nextBefore.push_back(list.at(i)->next);
  }
  // The table and the list are tied by their mode texts, not by position: record 0 of the table
  // may well match node 2 of the list.
  std::vector<ModeRecord> offered = Offered(c.offered, c.chosenIndex);

  ApplyChosenMode(list.head(), offered.data(), c.offeredCount);

  EXPECT_FALSE(list.HasLoop());
  EXPECT_EQ(list.Chain(), c.chain);
  // This one is an ASSERT because building a std::string from a null pointer below would be
  // undefined.
  ASSERT_NE(list.head()->name, nullptr);
  EXPECT_EQ(std::string(list.head()->name), c.headName);
  // The new name is a 64-byte block of the C heap.
  EXPECT_GE(malloc_usable_size(list.head()->name), 64u);
  // Nodes that dropped out of the chain keep their own next.
  std::vector<int> chain = list.Chain();
  // Starts at 1, since the chain begins at the head. With the middle entry chosen the chain is 0,
  // 2, 4, 5, so nodes 1 and 3 are checked: they must still point to 2 and 4.
  for (size_t i = 1; i < list.size(); ++i) {
    bool inChain = std::find(chain.begin(), chain.end(), static_cast<int>(i)) != chain.end();
    if (!inChain) {
      EXPECT_EQ(list.at(i)->next, nextBefore[i]) << "node " << i;
    }
  }
}

// The new name has room for 64 bytes: the leading "C", 62 more characters and the closing NUL. A
// name of 70 is therefore cut to 62, and after an old name of 60 only two characters of the chosen
// name fit, "AB" of "ABCDEF".
const std::string k62(62, 'n');
const std::string k70(70, 'o');

// In the first case record 1 holds "800x600x256". The first equal entry behind the head is M2,
// node 2; the head is linked to it and it to the first plain entry, node 4, which still leads to
// 5. The name is "C", the old "X" and "M2". Where no usable choice is found the links stay and the
// name gains only the "C". That also holds for a chosen entry behind the first plain one: linking
// B back to P1, which already leads to B, would close a loop.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ModesApply,
    ::testing::Values(
        ApplyCase{"middle entry chosen",
                  ExpectedShape(),
                  {"640x480x16", "800x600x256", "1024x768x256"},
                  1,
                  3,
                  {0, 2, 4, 5},
                  "CXM2"},
        ApplyCase{"first entry chosen",
                  ExpectedShape(),
                  {"640x480x16", "800x600x256"},
                  0,
                  2,
                  {0, 1, 4, 5},
                  "CXM1"},
        ApplyCase{"head without a name",
                  {{std::nullopt, std::nullopt}, {"Y", "640x480x16"}, {"P", std::nullopt}},
                  {"640x480x16"},
                  0,
                  1,
                  {0, 1, 2},
                  "CY"},
        ApplyCase{"several entries equal: the first from the head",
                  {{"X", std::nullopt}, {"A", "800x600"}, {"B", "800x600"}, {"P", std::nullopt}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1, 3},
                  "CXA"},
        ApplyCase{"the first equal entry after unequal ones",
                  {{"X", std::nullopt},
                   {"A", "640x480"},
                   {"B", "800x600"},
                   {"C", "800x600"},
                   {"P", std::nullopt}},
                  {"800x600"},
                  0,
                  1,
                  {0, 2, 4},
                  "CXB"},
        ApplyCase{"letter case differs: nothing is equal",
                  {{"X", std::nullopt}, {"A", "1024x768x64K"}, {"P", std::nullopt}},
                  {"1024x768x64k"},
                  0,
                  1,
                  {0, 1, 2},
                  "CX"},
        ApplyCase{"a prefix is not equal",
                  {{"X", std::nullopt},
                   {"A", "1024x768x256 "},
                   {"B", "1024x768x25"},
                   {"P", std::nullopt}},
                  {"1024x768x256"},
                  0,
                  1,
                  {0, 1, 2, 3},
                  "CX"},
        ApplyCase{"no flagged record: only the name",
                  ExpectedShape(),
                  {"640x480x16", "800x600x256"},
                  -1,
                  2,
                  {0, 1, 2, 3, 4, 5},
                  "CX"},
        ApplyCase{"a flag past offeredCount is not seen",
                  ExpectedShape(),
                  {"640x480x16", "800x600x256"},
                  1,
                  1,
                  {0, 1, 2, 3, 4, 5},
                  "CX"},
        ApplyCase{"no plain entry: the chosen entry ends the list",
                  {{"X", std::nullopt}, {"A", "640x480"}, {"B", "800x600"}, {"C", "1024x768"}},
                  {"800x600"},
                  0,
                  1,
                  {0, 2},
                  "CXB"},
        ApplyCase{"head alone", {{"X", std::nullopt}}, {"800x600"}, 0, 1, {0}, "CX"},
        // Shapes outside the expected one.
        ApplyCase{"head carries the chosen text: the equal entry behind it is taken",
                  {{"X", "800x600"}, {"A", "800x600"}, {"P", std::nullopt}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1, 2},
                  "CXA"},
        ApplyCase{"head carries the chosen text alone: no self-loop",
                  {{"X", "800x600"}, {"A", "640x480"}, {"P", std::nullopt}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1, 2},
                  "CX"},
        ApplyCase{"chosen entry without a name",
                  {{"X", std::nullopt}, {std::nullopt, "800x600"}, {"P", std::nullopt}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1, 2},
                  "CX"},
        ApplyCase{"chosen entry behind the first plain entry: links stay",
                  {{"X", std::nullopt},
                   {"A", "640x480"},
                   {"P1", std::nullopt},
                   {"B", "800x600"},
                   {"P2", std::nullopt}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1, 2, 3, 4},
                  "CX"},
        ApplyCase{"old name too long: cut to fit the 64-byte block",
                  {{k70, std::nullopt}, {"A", "800x600"}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1},
                  "C" + k70.substr(0, 62)},
        ApplyCase{"old and chosen names together too long: the chosen name is cut",
                  {{k62.substr(0, 60), std::nullopt}, {"ABCDEF", "800x600"}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1},
                  "C" + k62.substr(0, 60) + "AB"},
        ApplyCase{"chosen name alone too long",
                  {{std::nullopt, std::nullopt}, {k70, "800x600"}},
                  {"800x600"},
                  0,
                  1,
                  {0, 1},
                  "C" + k70.substr(0, 62)}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) {
      // Test names may hold only letters, digits and underscores, and must be unique within the
      // suite: "a prefix is not equal" becomes a_prefix_is_not_equal. Two cases that differ only
      // in punctuation would therefore clash.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can have.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// The choice is M2, so M1 and M3 leave the chain. Whoever still holds a pointer to them must be
// able to follow their links and read their names.
TEST(ModesApplyParts, SkippedModeEntriesKeepTheirLinksAndStayAllocated) {
  EntryList list(ExpectedShape());
  std::vector<ModeRecord> offered = Offered({"640x480x16", "800x600x256", "1024x768x256"}, 1);
  ApplyChosenMode(list.head(), offered.data(), 3);
  EXPECT_EQ(list.at(1)->next, list.at(2));
  EXPECT_EQ(list.at(3)->next, list.at(4));
  EXPECT_STREQ(list.at(1)->name, "M1");
  EXPECT_STREQ(list.at(3)->name, "M3");
  // The chosen name is copied into the head's new name; the entry keeps its own.
  EXPECT_STREQ(list.at(2)->name, "M2");
}

TEST(ModesApplyParts, ChosenRecordWithoutItsNulIsNoChoice) {
  EntryList list({{"X", std::nullopt}, {"A", "800x600"}, {"P", std::nullopt}});
  std::vector<ModeRecord> offered = MakeTable({});
  // Fills the whole text field, so no NUL is left inside it. The record is flagged and within the
  // count, yet the result is that of no choice: all links stay and the head becomes "CX".
  std::memset(offered[0].modeText, 'x', MODE_TEXT_SIZE);
  offered[0].chosen = 1;
  ApplyChosenMode(list.head(), offered.data(), 1);
  EXPECT_EQ(list.Chain(), (std::vector<int>{0, 1, 2}));
  EXPECT_STREQ(list.head()->name, "CX");
}

TEST(ModesApplyParts, FindChosenRecordTakesTheEarliestFlagInUse) {
  std::vector<ModeRecord> offered = MakeTable({"a", "b", "c", "d"});
  EXPECT_EQ(FindChosenRecord(offered.data(), 4), nullptr);
  offered[3].chosen = 1;
  // Any nonzero value counts as a flag. This one has only the top bit set, so a test for a
  // positive signed number or for exactly 1 would miss it. Record 1 wins over record 3 by
  // position, although 3 was flagged first.
  offered[1].chosen = 0x80000000u;
  EXPECT_EQ(FindChosenRecord(offered.data(), 4), &offered[1]);
  // With a count of 1 only record 0 is in use, and it has no flag; a count of 0 leaves nothing to
  // look at.
  EXPECT_EQ(FindChosenRecord(offered.data(), 1), nullptr);
  EXPECT_EQ(FindChosenRecord(offered.data(), 0), nullptr);
  offered[1].chosen = 0;
  EXPECT_EQ(FindChosenRecord(offered.data(), 4), &offered[3]);
}

TEST(ModesApplyParts, FindFirstPlainEntryLooksBehindTheHead) {
  // The search begins at the successor of the node it is given. The head is itself without a mode
  // text here, yet the answer is null, as it is for a null head.
  EntryList alone({{"X", std::nullopt}});
  EXPECT_EQ(FindFirstPlainEntry(alone.head()), nullptr);
  EXPECT_EQ(FindFirstPlainEntry(nullptr), nullptr);

  EntryList modesOnly({{"X", std::nullopt}, {"A", "1"}, {"B", "2"}});
  EXPECT_EQ(FindFirstPlainEntry(modesOnly.head()), nullptr);

  EntryList mixed({{"X", std::nullopt}, {"A", "1"}, {"P1", std::nullopt}, {"P2", std::nullopt}});
  EXPECT_EQ(FindFirstPlainEntry(mixed.head()), mixed.at(2));
  // The head's own successor may be the plain entry.
  EXPECT_EQ(FindFirstPlainEntry(mixed.at(1)), mixed.at(2));
  // Node 2 is plain itself but is passed over as the starting point, so the answer is node 3.
  EXPECT_EQ(FindFirstPlainEntry(mixed.at(2)), mixed.at(3));
}

}  // namespace
