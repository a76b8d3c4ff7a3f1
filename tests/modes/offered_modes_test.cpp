// The offered table and the settling of a requested mode, including the worked run of
// detected modes, host entries and a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/apply_mode.h"
#include "host/module_state.h"
#include "modes/mode_text.h"
#include "modes/offered_modes.h"
#include "tests/support/entry_list.h"

namespace {

using kelmaris_test::EntryList;
using kelmaris_test::EntrySpec;
using kelmaris_test::HeadAndModes;
using kelmaris_test::MakeTable;

// State is global and BuildOfferedModes writes HighResCapable into it, so it is initialised before
// and after each test to keep results from leaking into others.
class ModesOffered : public ::testing::Test {
 protected:
  void SetUp() override { InitModuleState(State); }
  void TearDown() override { InitModuleState(State); }

  // Sets the flag together with the text, because matching goes by the flag: an empty text with
  // the flag set is still a request. The text must fit RequestedMode, as strcpy does not check.
  static void Request(const char* text) {
    State->HasRequestedMode = 1;
    std::strcpy(State->RequestedMode, text);
  }

  // Reads only the first count records; records beyond the count may hold old texts.
  static std::vector<std::string> Texts(const std::vector<ModeRecord>& table, uint32_t count) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < count; ++i) {
      texts.emplace_back(table[i].modeText);
    }
    return texts;
  }
};

// The last text writes its colours in units and parses to 64, not 65536.
const std::vector<std::string> kDetected = {"640x480x16", "640x480x256", "800x600x256",
                                            "1024x768x256", "1024x768x64K"};

// The first entry is the head and has no mode text. Positions in this list are the numbers that
// Chain() reports.
std::vector<EntrySpec> WorkedExampleList() {
  return {{"Display", std::nullopt},  {"VGA16", "640x480x16"},      {"SVGA64K", "800x600x65536"},
          {"XGA256", "1024x768x256"}, {"XGA64K", "1024x768x65536"}, {"SXGA256", "1280x1024x256"}};
}

// Of the five mode entries, 800x600x65536 is dropped because 800x600 was detected only with 256
// colours, and 1280x1024x256 because that size was not detected. 1024x768x65536 is kept, as 65536
// >> 10 is 64 and the detected record ends in K.
TEST_F(ModesOffered, WorkedExampleOffersThreeModesAndSettlesTheRequest) {
  std::vector<ModeRecord> detected = MakeTable(kDetected);
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(WorkedExampleList());
  // A value the build cannot produce here, so the check below proves that the count was written.
  uint32_t offeredCount = 99;

  EXPECT_EQ(BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 5), 0u);
  EXPECT_EQ(State->HighResCapable, 1u);
  ASSERT_EQ(offeredCount, 3u);
  // The offered records carry the host's spelling, 1024x768x65536, and not the detected
  // 1024x768x64K.
  EXPECT_EQ(Texts(offered, 3),
            (std::vector<std::string>{"640x480x16", "1024x768x256", "1024x768x65536"}));
  for (uint32_t i = 0; i < MODE_TABLE_RECORDS; ++i) {
    EXPECT_EQ(offered[i].chosen, 0u) << "record " << i;
  }

  Request("1024x768x256");
  EXPECT_EQ(IsModeSupported(State->RequestedMode, offered.data(), offeredCount), 1u);
  // The match puts the mode into record 0, marks it chosen and cuts the count to 1.
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 1u);
  EXPECT_EQ(offeredCount, 1u);
  EXPECT_STREQ(offered[0].modeText, "1024x768x256");
  EXPECT_EQ(offered[0].chosen, 1u);
  // Records 1 and 2 keep their texts outside the new count.
  EXPECT_STREQ(offered[1].modeText, "1024x768x256");
  EXPECT_STREQ(offered[2].modeText, "1024x768x65536");

  // The list rewritten around the settled mode: the head, then XGA256 as the last entry.
  ApplyChosenMode(list.head(), offered.data(), offeredCount);
  // Position 3 is XGA256, the entry whose mode was settled; the others are unlinked from the
  // chain.
  EXPECT_EQ(list.Chain(), (std::vector<int>{0, 3}));
  EXPECT_STREQ(list.head()->name, "CDisplayXGA256");
}

// Only the tested colours are shifted, not the record's. The tested 64 does not equal the 65536
// that the offered record writes in full, and shifting 64 right gives 0.
TEST_F(ModesOffered, WorkedExampleRequestInOtherUnitsIsNotSupported) {
  std::vector<ModeRecord> detected = MakeTable(kDetected);
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(WorkedExampleList());
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 5);
  ASSERT_EQ(offeredCount, 3u);
  EXPECT_EQ(IsModeSupported("1024x768x64K", offered.data(), offeredCount), 0u);
}

// No detected record reaches 1024x768 with 256 colours or more, since 64K is read as 64.
// High-resolution host texts are therefore refused: 1024x768x65536 by its numbers, although its
// shifted count would fit, and the 1.0 MB text by its words. 1024x768x64K passes because its own
// count is also just 64.
TEST_F(ModesOffered, LowResHardwareOffersOnlyLowResTexts) {
  std::vector<ModeRecord> detected =
      MakeTable({"640x480x16", "800x600x256", "1024x768x16", "1024x768x64K"});
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(HeadAndModes(
      {"1024x768x16", "1024x768x65536", "800x600x256", "800x600x256 (1.0 MB)", "1024x768x64K"}));
  State->HighResCapable = 1;  // overwritten by the build
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 4);
  EXPECT_EQ(State->HighResCapable, 0u);
  EXPECT_EQ(Texts(offered, offeredCount),
            (std::vector<std::string>{"1024x768x16", "800x600x256", "1024x768x64K"}));
}

struct OfferCase {
  const char* detected;  // what the mode data file gave
  const char* host;      // an entry's mode text
  bool offered;
  const char* why;
};

// Which host texts a detected mode offers: a shifted count meets a detected count written
// in units (K, M, with or without a blank before it), a full count only the same count.
TEST_F(ModesOffered, DetectedUnitsOfferTheHostsFullCountsAndFullCountsOnlyTheirOwn) {
  const OfferCase cases[] = {
      {"1024x768x64K", "1024x768x65536", true, "65536 >> 10 is the 64 of 64K"},
      {"1024 x 768 x 64 K", "1024x768x65536", true, "a blank before the unit"},
      {"1024x768x64 K colours", "1024x768x65536", true, "a blank, then words"},
      {"1024x768x64k colours", "1024x768x65536", true, "lower case, then words"},
      {"1280x1024x16 M", "1280x1024x16777216", true, "16777216 >> 20 is the 16 of 16 M"},
      {"1280x1024x16M", "1280x1024x16777216", true, "16777216 >> 20 is the 16 of 16M"},
      {"1024x768x65536", "1024x768x65536", true, "full counts alike"},
      {"1024x768x64K", "1024x768x64K", true, "the same text"},
      {"1024x768x64", "1024x768x64", true, "the same count written in full"},
      {"1024x768x64K", "1024x768x64", true, "equal counts, whatever the unit"},
      {"1024x768x16", "1024x768x16777216", false, "a 16-colour mode is not 16M"},
      {"1024x768x16", "1024x768x16384", false, "a 16-colour mode is not 16K"},
      {"1024x768x256", "1024x768x262144", false, "a 256-colour mode is not 256K"},
      {"1024x768x64", "1024x768x65536", false, "64 written in full is not 64K"},
      {"1024x768x16K", "1024x768x16777216", false, "K is a shift by 10, not 20"},
      {"1024x768x64K", "1024x768x262144", false,
       "a unit in the table shifts only to its own record: 262144 >> 10 is 256, in full"},
      {"1024x768x65536", "1024x768x64K", false, "the host's unit is not shifted up"},
      {"800x600x64K", "1024x768x65536", false, "the resolution differs"},
  };
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(std::string(c.detected) + " offering " + c.host + ": " + c.why);
    std::vector<ModeRecord> detected = MakeTable({c.detected, "1024x768x256"});
    std::vector<ModeRecord> offered = MakeTable({});
    EntryList list(HeadAndModes({c.host}));
    uint32_t offeredCount = 9;
    BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 2);
    EXPECT_EQ(Texts(offered, offeredCount),
              c.offered ? std::vector<std::string>{c.host} : std::vector<std::string>{});
  }
}

// A requested mode is tested against the offered host texts with every shift: with the
// host's 1024x768x64 offered, 1024x768x65536 is supported (65536 >> 10 is 64), so its copy
// stays; no entry has exactly its numbers, so it is not matched and the host is asked.
TEST_F(ModesOffered, RequestIsTestedAgainstTheOfferedTextsWithEveryShift) {
  std::vector<ModeRecord> detected = MakeTable({"1024x768x64", "1024x768x16", "1024x768x256"});
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(HeadAndModes({"1024x768x64", "1024x768x16", "1024x768x256"}));
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 3);
  ASSERT_EQ(offeredCount, 3u);
  for (const char* request : {"1024x768x65536", "1024x768x16777216", "1024x768x16384"}) {
    SCOPED_TRACE(request);
    Request(request);
    EXPECT_EQ(IsModeSupported(State->RequestedMode, offered.data(), offeredCount), 1u);
    EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 0u);
    EXPECT_EQ(offeredCount, 3u);
    EXPECT_EQ(offered[0].chosen, 0u);
  }
}

// With nothing to offer, only the count is set. The records are not cleared, so callers have to go
// by the count and not by what the table holds.
TEST_F(ModesOffered, ListWithoutModeTextsOffersNothingAndLeavesTheTable) {
  std::vector<ModeRecord> detected = MakeTable(kDetected);
  std::vector<ModeRecord> offered = MakeTable({"stale", "older"});
  offered[0].chosen = 7;
  EntryList list({{"HEAD", std::nullopt}, {"P1", std::nullopt}, {std::nullopt, std::nullopt}});
  uint32_t offeredCount = 5;
  EXPECT_EQ(BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 5), 0u);
  EXPECT_EQ(offeredCount, 0u);
  EXPECT_STREQ(offered[0].modeText, "stale");
  EXPECT_EQ(offered[0].chosen, 7u);
  EXPECT_STREQ(offered[1].modeText, "older");
}

// With a count of zero no mode can be high-resolution, so the flag ends up 0 as well.
TEST_F(ModesOffered, EmptyDetectedTableOffersNothing) {
  std::vector<ModeRecord> detected = MakeTable({});
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(HeadAndModes({"640x480x16", "1024x768x256"}));
  uint32_t offeredCount = 9;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 0);
  EXPECT_EQ(offeredCount, 0u);
  EXPECT_EQ(State->HighResCapable, 0u);
}

// The build does not remove duplicates: each supported entry gets its own record, in list order.
TEST_F(ModesOffered, DuplicateTextsAreOfferedOncePerEntryAndTheFirstIsMatched) {
  std::vector<ModeRecord> detected = MakeTable(kDetected);
  std::vector<ModeRecord> offered = MakeTable({});
  // Same numbers spelt two ways, so that the matched entry shows in record 0.
  EntryList list(HeadAndModes({"640x480x16", "1024 x 768 x 256", "1024x768x256", "640x480x16"}));
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 5);
  EXPECT_EQ(
      Texts(offered, offeredCount),
      (std::vector<std::string>{"640x480x16", "1024 x 768 x 256", "1024x768x256", "640x480x16"}));

  Request("1024x768x256");
  // Both spellings parse to 1024, 768, 256, and the walk stops at the first. Record 0 therefore
  // holds the text with spaces, not the one spelt like the request.
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 1u);
  EXPECT_EQ(offeredCount, 1u);
  EXPECT_STREQ(offered[0].modeText, "1024 x 768 x 256");
  EXPECT_EQ(offered[0].chosen, 1u);
}

// Support and matching use different rules. 65536 >> 10 gives the 64 of 1024x768x64K, so the
// request is supported, but matching compares 65536 itself with 64 and 256. The detected
// 1024x768x256 is needed too: without it the hardware would count as low-resolution and the
// request would be refused before any comparison.
TEST_F(ModesOffered, RequestWithoutAnEqualEntryChangesNothing) {
  std::vector<ModeRecord> detected = MakeTable({"1024x768x64K", "1024x768x256"});
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(HeadAndModes({"1024x768x64K", "1024x768x256"}));
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 2);
  ASSERT_EQ(offeredCount, 2u);

  // Supported by the shifted rule, but no entry has all three numbers equal.
  Request("1024x768x65536");
  EXPECT_EQ(IsModeSupported(State->RequestedMode, offered.data(), offeredCount), 1u);
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 0u);
  EXPECT_EQ(offeredCount, 2u);
  EXPECT_STREQ(offered[0].modeText, "1024x768x64K");
  EXPECT_EQ(offered[0].chosen, 0u);
}

// The walk covers the host's entries in list order, and settles on the first one with the
// request's numbers that was offered; an entry with those numbers that was not offered is
// passed over.
TEST_F(ModesOffered, MatchTakesTheFirstOfferedEntryInListOrder) {
  std::vector<ModeRecord> offered = MakeTable({"640x480x16", "1280x1024x256"});
  EntryList list(
      HeadAndModes({"1280x1024x256 (not offered)", "1280 x 1024 x 256", "1280x1024x256"}));
  uint32_t offeredCount = 2;
  Request("1280 x 1024 x 256 colours");
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 1u);
  EXPECT_EQ(offeredCount, 1u);
  EXPECT_STREQ(offered[0].modeText, "1280x1024x256");
  EXPECT_EQ(offered[0].chosen, 1u);
}

// A request that the offered 1024x768x16 lets through IsModeSupported (16777216 >> 20 is
// 16) is not settled on the host's 1024x768x16777216 entry, which the detected 16-colour
// mode did not offer: the copy stays and the host is asked.
TEST_F(ModesOffered, RequestIsNeverSettledOnAnEntryThatWasNotOffered) {
  std::vector<ModeRecord> detected = MakeTable({"1024x768x16", "1024x768x256"});
  std::vector<ModeRecord> offered = MakeTable({});
  EntryList list(HeadAndModes({"1024x768x16", "1024x768x16777216", "1024x768x256"}));
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 2);
  ASSERT_EQ(Texts(offered, offeredCount),
            (std::vector<std::string>{"1024x768x16", "1024x768x256"}));
  Request("1024x768x16777216");
  EXPECT_EQ(IsModeSupported(State->RequestedMode, offered.data(), offeredCount), 1u);
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 0u);
  EXPECT_EQ(offeredCount, 2u);
  EXPECT_STREQ(offered[0].modeText, "1024x768x16");
  EXPECT_EQ(offered[0].chosen, 0u);
}

struct LateMatchCase {
  const char* what;
  std::vector<std::string> offered;  // the records in use
  std::vector<std::string> modes;    // the host's entries behind the head
  const char* request;
  const char* settled;  // record 0's text afterwards; none: not settled
};

// Past as many entries as there are offered records, the walk compares the entries' texts
// with the offered texts that have the request's numbers instead of parsing each entry:
// the answers must be the same as near the top of the list.
TEST_F(ModesOffered, RequestSettledFarDownTheListOnTheFirstOfferedEntry) {
  const std::string fits = "1024x768x256" + std::string(63 - 12, ' ');
  const std::string tooLong = fits + " ";
  const std::string noNul = "1024x768x256" + std::string(64 - 12, '.');  // 64 bytes, no NUL
  const LateMatchCase cases[] = {
      {"the first of two spellings in list order",
       {"1024x768x256", "1024 x 768 x 256"},
       {"640x480x16", "800x600x256", "1024x768x256 (not offered)", "1024 x 768 x 256",
        "1024x768x256"},
       "1024x768x256",
       "1024 x 768 x 256"},
      {"the other spelling first",
       {"1024 x 768 x 256", "1024x768x256"},
       {"640x480x16", "800x600x256", "1024x768x256", "1024 x 768 x 256"},
       "1024x768x256",
       "1024x768x256"},
      {"the same text offered twice",
       {"1024x768x256", "1024x768x256"},
       {"640x480x16", "800x600x256", "1024x768x16", "1024x768x256"},
       "1024x768x256",
       "1024x768x256"},
      {"an entry with the numbers that was not offered is passed over",
       {"640x480x16"},
       {"800x600x256", "1024x768x256", "640x480x16 colours", "640x480x16"},
       "640x480x16",
       "640x480x16"},
      {"no offered text has the numbers: the request stays unsettled",
       {"640x480x16"},
       {"800x600x256", "640x480x256", "1024x768x256"},
       "1024x768x256",
       nullptr},
      {"a text too long for a record is never the one",
       {"640x480x16", fits},
       {"640x480x16", "640x480x16", tooLong, fits},
       "1024x768x256",
       fits.c_str()},
      {"a record without its NUL settles nothing",
       {"640x480x16", noNul},
       {"640x480x16", "800x600x16", noNul.substr(0, 63), "1024x768x256"},
       "1024x768x256",
       nullptr},
      {"nothing offered", {}, {"1024x768x256", "1024x768x256"}, "1024x768x256", nullptr},
  };
  for (const LateMatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ModeRecord> offered = MakeTable({});
    for (size_t i = 0; i < c.offered.size(); ++i) {
      std::memcpy(offered[i].modeText, c.offered[i].data(),
                  std::min(c.offered[i].size() + 1, sizeof(offered[i].modeText)));
    }
    const std::vector<ModeRecord> before = offered;
    ASSERT_GT(c.modes.size(), c.offered.size()) << "the walk must go past the offered count";
    EntryList list(HeadAndModes(c.modes));
    uint32_t offeredCount = static_cast<uint32_t>(c.offered.size());
    Request(c.request);
    const uint32_t matched = MatchRequestedMode(list.head(), offered.data(), &offeredCount);
    if (c.settled == nullptr) {
      EXPECT_EQ(matched, 0u);
      EXPECT_EQ(offeredCount, c.offered.size());
      EXPECT_EQ(std::memcmp(offered.data(), before.data(), sizeof(ModeRecord) * offered.size()), 0);
    } else {
      EXPECT_EQ(matched, 1u);
      EXPECT_EQ(offeredCount, 1u);
      EXPECT_EQ(std::string(offered[0].modeText), c.settled);
      EXPECT_EQ(offered[0].chosen, 1u);
    }
  }
}

TEST_F(ModesOffered, NoRequestedModeMatchesNothing) {
  std::vector<ModeRecord> offered = MakeTable({"0x0x0", "noise"});
  EntryList list(HeadAndModes({"0x0x0", "noise"}));  // both parse to 0, 0, 0
  uint32_t offeredCount = 2;
  State->HasRequestedMode = 0;
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 0u);
  EXPECT_EQ(offered[0].chosen, 0u);
  // An empty text that is present is a request, for 0, 0, 0.
  Request("");
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 1u);
  EXPECT_STREQ(offered[0].modeText, "0x0x0");
}

// A record's text has room for 63 characters and the NUL. A longer host text is skipped whole, not
// cut, even when its numbers fit.
TEST_F(ModesOffered, HostTextsTooLongForARecordAreNeitherOfferedNorMatched) {
  const std::string fits = "1024x768x256" + std::string(63 - 12, ' ');  // 63 characters
  const std::string tooLong = "1024x768x256" + std::string(64 - 12, ' ');
  std::vector<ModeRecord> detected = MakeTable({"1024x768x256"});
  std::vector<ModeRecord> offered = MakeTable({});
  // The long text comes first, so this also shows that the walk goes on to the next entry after
  // skipping one.
  EntryList list(HeadAndModes({tooLong, fits, tooLong + "more"}));
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 1);
  ASSERT_EQ(offeredCount, 1u);
  EXPECT_EQ(std::string(offered[0].modeText), fits);

  Request("1024x768x256");
  // The first entry has the requested numbers too, but matching skips it for its length and
  // settles on the second.
  EXPECT_EQ(MatchRequestedMode(list.head(), offered.data(), &offeredCount), 1u);
  EXPECT_EQ(std::string(offered[0].modeText), fits);

  EntryList onlyLong(HeadAndModes({tooLong}));
  offeredCount = 1;
  // The match above set this to 1; it is cleared so that the last check shows that a failed match
  // leaves it alone.
  offered[0].chosen = 0;
  EXPECT_EQ(MatchRequestedMode(onlyLong.head(), offered.data(), &offeredCount), 0u);
  EXPECT_EQ(offered[0].chosen, 0u);
}

// The number after # is a fourth digit run, which parsing ignores, so all 130 entries are
// supported and only the table's size limits the result.
TEST_F(ModesOffered, MoreSupportedEntriesThanRecordsStopAt128) {
  std::vector<ModeRecord> detected = MakeTable({"640x480x16"});
  std::vector<std::string> modes;
  for (int i = 0; i < 130; ++i) {
    modes.push_back("640x480x16 #" + std::to_string(i));
  }
  EntryList list(HeadAndModes(modes));
  // Exactly MODE_TABLE_RECORDS records on the heap: a write past them is seen.
  std::vector<ModeRecord> offered = MakeTable({});
  uint32_t offeredCount = 0;
  BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, 1);
  EXPECT_EQ(offeredCount, static_cast<uint32_t>(MODE_TABLE_RECORDS));
  EXPECT_STREQ(offered[0].modeText, "640x480x16 #0");
  // The last record that fits; entries #128 and #129 are dropped.
  EXPECT_STREQ(offered[127].modeText, "640x480x16 #127");
}

// The walk parses the detected table once and looks the entries' numbers up; its answers
// must be IsModeSupportedByDetected's, entry by entry, also on full tables whose texts share width
// and height and differ only in colours, repeat themselves, or spell colours in units, and
// on hardware with and without high-resolution modes.
TEST_F(ModesOffered, OffersWhatTheSearchOfTheDetectedTableSupportsOnFullTables) {
  const uint32_t colours[] = {16, 256, 32, 64, 15, 24, 65536, 16777216, 0, 4294967295u, 1, 2};
  struct Table {
    const char* what;
    std::vector<std::string> texts;
  };
  std::vector<Table> tables(3);
  tables[0].what = "128 modes, many of them one resolution in several colour counts";
  tables[1].what = "no high-resolution mode, texts repeated";
  tables[2].what = "colours spelt in units";
  for (uint32_t i = 0; tables[0].texts.size() < MODE_TABLE_RECORDS; ++i) {
    const uint32_t width = 640 + 128 * (i / 12);
    tables[0].texts.push_back(std::to_string(width) + "x" + std::to_string(width * 3 / 4) + "x" +
                              std::to_string(colours[i % 12]));
  }
  for (int i = 0; i < 40; ++i) {
    tables[1].texts.insert(tables[1].texts.end(), {"640x480x16", "800x600x256", "1024x768x16"});
  }
  tables[2].texts = {"1024x768x64K",     "1280x1024x16M",          "800x600x32K",
                     "640 x 480 x 64 K", "1600x1200x16 m colours", "1024 x 768 x 256 (1.0 MB)"};

  // Host texts around every detected one: equal, in full counts, off by one, high-resolution
  // by their words, and a few that fit no table.
  std::vector<std::string> hostTexts = {"", "x", "1.0 MB", "-1024x768x256", "1024x768"};
  for (const Table& table : tables) {
    for (const std::string& text : table.texts) {
      ModeSpec spec;
      ParseModeSpec(text.c_str(), &spec);
      const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
      for (uint64_t colors : {uint64_t{spec.colors}, uint64_t{spec.colors} << 10,
                              uint64_t{spec.colors} << 20, uint64_t{spec.colors} + 1}) {
        hostTexts.push_back(size + "x" + std::to_string(colors & 0xFFFFFFFFu));
      }
      hostTexts.push_back(size + "x" + std::to_string(spec.colors) + " (1.0 mb)");
    }
  }

  for (const Table& table : tables) {
    SCOPED_TRACE(table.what);
    std::vector<ModeRecord> detected = MakeTable(table.texts);
    const uint32_t detectedCount = static_cast<uint32_t>(table.texts.size());
    // Host lists short enough that the offered table never fills up.
    for (size_t begin = 0; begin < hostTexts.size(); begin += 100) {
      std::vector<EntrySpec> specs = {{"Display", std::nullopt}};
      for (size_t i = begin; i < hostTexts.size() && i < begin + 100; ++i) {
        specs.push_back({"entry", hostTexts[i]});
      }
      EntryList list(specs);
      std::vector<ModeRecord> offered = MakeTable({});
      uint32_t offeredCount = 0;
      BuildOfferedModes(detected.data(), offered.data(), list.head(), &offeredCount, detectedCount);

      std::vector<std::string> expected;
      for (size_t i = 1; i < specs.size(); ++i) {
        if (IsModeSupportedByDetected(specs[i].mode->c_str(), detected.data(), detectedCount) ==
            1) {
          expected.push_back(*specs[i].mode);
        }
      }
      ASSERT_LT(expected.size(), size_t{MODE_TABLE_RECORDS});
      EXPECT_EQ(Texts(offered, offeredCount), expected) << "host texts from " << begin;
    }
  }
}

}  // namespace
