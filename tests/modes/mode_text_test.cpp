// Mode texts: their three numbers, the supported and high-resolution rules.
#include "modes/mode_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "tests/support/entry_list.h"

namespace {

using kelmaris_test::MakeTable;

class ModesText : public ::testing::Test {
 protected:
  void SetUp() override { InitModuleState(State); }
  void TearDown() override { InitModuleState(State); }
};

struct ParseCase {
  const char* text;
  uint32_t width, height, colors;
};

TEST_F(ModesText, ParseModeSpecTakesTheFirstThreeDigitRuns) {
  const ParseCase cases[] = {
      {"1024x768x256", 1024, 768, 256},
      {"1024x768x64K", 1024, 768, 64},
      {"1280 x 1024 x 16M", 1280, 1024, 16},
      {"640x480", 640, 480, 0},
      {"1.0 MB 800x600x16", 1, 0, 800},
      {"-640x480x16", 640, 480, 16},
      {"", 0, 0, 0},
      {"no digits at all", 0, 0, 0},
      {"800x600x256x99", 800, 600, 256},
      {"007x0x09", 7, 0, 9},
      // Runs beyond 32 bits keep their value modulo 2^32.
      {"4294967295x4294967296x99999999999", 4294967295u, 0, 1215752191u},
      {"18446744073709551617", 1, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ModeSpec spec{111, 222, 333};
    ParseModeSpec(c.text, &spec);
    EXPECT_EQ(spec.width, c.width);
    EXPECT_EQ(spec.height, c.height);
    EXPECT_EQ(spec.colors, c.colors);
  }
}

struct SupportCase {
  const char* tested;
  const char* record;
  uint32_t result;
};

// IsModeSupported as it is asked of the offered host texts: the tested count as written or
// shifted right by 10 or 20 bits meets the record's count, however the record writes it.
TEST_F(ModesText, IsModeSupportedShiftsOnlyTheTestedColours) {
  const SupportCase cases[] = {
      {"1024x768x256", "1024x768x256", 1},
      {"1024x768x65536", "1024x768x64K", 1},
      {"1280x1024x16777216", "1280x1024x16M", 1},
      {"1024x768x16384", "1024x768x16", 1},
      // A record that writes its count in full is met by the shifted counts too.
      {"1024x768x65536", "1024x768x64", 1},
      {"1024x768x16777216", "1024x768x16", 1},
      {"1024x768x64K", "1024x768x65536", 0},
      {"1024x768x256", "1024x768x64K", 0},
      {"800x600x256", "1024x768x256", 0},
      {"1024x600x256", "1024x768x256", 0},
      // Logical shifts: 4294967295 >> 10 is 4194303, >> 20 is 4095.
      {"1024x768x4294967295", "1024x768x4194303", 1},
      {"1024x768x4294967295", "1024x768x4095", 1},
      // A shift by 30 is not one of the rules.
      {"1024x768x1073741824", "1024x768x1", 0},
  };
  State->HighResCapable = 1;
  for (const SupportCase& c : cases) {
    SCOPED_TRACE(std::string(c.tested) + " against " + c.record);
    std::vector<ModeRecord> table = MakeTable({c.record});
    EXPECT_EQ(IsModeSupported(c.tested, table.data(), 1), c.result);
  }
}

struct DetectedCase {
  const char* tested;  // a host text
  const char* record;  // a detected text
  uint32_t result;
  const char* why;
};

// Against the detected modes a shifted count meets only a record that writes its count in
// that unit: K or M after the digits, with or without blanks between.
TEST_F(ModesText, IsModeSupportedByDetectedShiftsOnlyToCountsWrittenInUnits) {
  const DetectedCase cases[] = {
      {"1024x768x256", "1024x768x256", 1, "equal counts"},
      {"1024x768x65536", "1024x768x64K", 1, "65536 >> 10 is the 64 of 64K"},
      {"1024x768x65536", "1024x768x64k", 1, "k as K"},
      {"1024x768x65536", "1024 x 768 x 64 K", 1, "a blank before the unit"},
      {"1024x768x65536", "1024x768x64 K colours", 1, "a blank, then words"},
      {"1024x768x65536", "1024x768x64k colours", 1, "lower case, then words"},
      {"1024x768x65536", "1024x768x64  \tK", 0, "a tab is not a blank"},
      {"1280x1024x16777216", "1280x1024x16M", 1, "16777216 >> 20 is the 16 of 16M"},
      {"1280x1024x16777216", "1280x1024x16 M", 1, "a blank before the unit"},
      {"1280x1024x16777216", "1280x1024x16m", 1, "m as M"},
      {"1024x768x16384", "1024x768x16K", 1, "16384 >> 10 is the 16 of 16K"},
      {"1024x768x64", "1024x768x64K", 1, "equal counts, whatever the unit"},
      {"1024x768x16777216", "1024x768x16", 0, "16 colours written in full, not 16M"},
      {"1024x768x16384", "1024x768x16", 0, "16 colours written in full, not 16K"},
      {"1024x768x65536", "1024x768x64", 0, "64 written in full, not 64K"},
      {"1024x768x262144", "1024x768x256", 0, "256 written in full, not 256K"},
      {"1024x768x16777216", "1024x768x16K", 0, "K is a shift by 10, not 20"},
      {"1024x768x65536", "1024x768x64M", 0, "M is a shift by 20, not 10"},
      {"1024x768x64K", "1024x768x65536", 0, "the detected count is never shifted"},
      {"800x600x65536", "1024x768x64K", 0, "width differs"},
      {"1024x768x4294967295", "1024x768x4194303K", 1, "a logical shift by 10"},
      {"1024x768x4294967295", "1024x768x4095M", 1, "a logical shift by 20"},
  };
  State->HighResCapable = 1;
  for (const DetectedCase& c : cases) {
    SCOPED_TRACE(std::string(c.tested) + " against " + c.record + ": " + c.why);
    std::vector<ModeRecord> table = MakeTable({c.record});
    EXPECT_EQ(IsModeSupportedByDetected(c.tested, table.data(), 1), c.result);
  }
}

struct UnitCase {
  const char* text;
  int unit;
};

TEST_F(ModesText, ParseModeSpecAndUnitReadsTheLetterAfterTheColourCount) {
  const UnitCase cases[] = {
      {"1024x768x64K", 10},
      {"1024x768x64k", 10},
      {"1024 x 768 x 64 K", 10},
      {"64 K colours", 0},  // the 64 is the first run, not the third
      {"1024x768x64 K colours", 10},
      {"1024x768x64k colours", 10},
      {"1280x1024x16M", 20},
      {"1280x1024x16 M", 20},
      {"1280x1024x16   m", 20},
      {"1024x768x16", 0},
      {"1024x768x64", 0},
      {"1024x768x256 colours", 0},
      {"1024x768", 0},
      {"1024Kx768Mx16", 0},  // only the letter after the third run counts
      {"1024x768x16\tK", 0},
      {"", 0},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.text);
    ModeSpec spec;
    ModeSpec parsed;
    EXPECT_EQ(ParseModeSpecAndUnit(c.text, &spec), c.unit);
    ParseModeSpec(c.text, &parsed);
    EXPECT_EQ(spec.width, parsed.width);
    EXPECT_EQ(spec.height, parsed.height);
    EXPECT_EQ(spec.colors, parsed.colors);
  }
}

TEST_F(ModesText, IsModeSupportedLooksOnlyAtTheRecordsInUse) {
  State->HighResCapable = 1;
  std::vector<ModeRecord> table = MakeTable({"640x480x16", "800x600x256", "1024x768x256"});
  EXPECT_EQ(IsModeSupported("1024x768x256", table.data(), 3), 1u);
  EXPECT_EQ(IsModeSupported("1024x768x256", table.data(), 2), 0u);
  EXPECT_EQ(IsModeSupported("640x480x16", table.data(), 0), 0u);
}

TEST_F(ModesText, WithoutHighResHardwareNoHighResTextIsSupported) {
  State->HighResCapable = 0;
  std::vector<ModeRecord> table =
      MakeTable({"640x480x16", "800x600x256", "1024x768x256", "1024x768x64K"});
  // Equal texts, but high-resolution by their numbers or by their words.
  EXPECT_EQ(IsModeSupported("1024x768x256", table.data(), 4), 0u);
  EXPECT_EQ(IsModeSupported("800x600x256 (1.0 MB)", table.data(), 4), 0u);
  // Not high-resolution: matched as usual.
  EXPECT_EQ(IsModeSupported("800x600x256", table.data(), 4), 1u);
  EXPECT_EQ(IsModeSupported("1024x768x64K", table.data(), 4), 1u);
  // An empty table supports nothing, whatever the text.
  EXPECT_EQ(IsModeSupported("1024x768x256", table.data(), 0), 0u);

  State->HighResCapable = 1;
  EXPECT_EQ(IsModeSupported("1024x768x256", table.data(), 4), 1u);
  EXPECT_EQ(IsModeSupported("800x600x256 (1.0 MB)", table.data(), 4), 1u);
}

struct HighResCase {
  const char* text;
  uint32_t result;
};

TEST_F(ModesText, IsHighResModeByNumbersOrByWords) {
  const HighResCase cases[] = {
      {"1024x768x256", 1},
      {"1024x768x16", 0},
      {"800x600x256 (1.0 MB)", 1},
      {"800x600x256 (1.0 mb)", 1},
      {"800x600x256 (1.0 Mg)", 1},
      {"640x480x16 1.0", 0},
      {"640x480x16 MB", 0},
      {"11.05 MB", 1},
      {"MB then 1.0 later", 1},
      {"1,0 MB", 0},
      {"1.0 M B", 0},
      {"1023x768x256", 0},
      {"1024x767x256", 0},
      {"1024x768x255", 0},
      {"4294967295x4294967295x4294967295", 1},
      {"", 0},
      // The words at the text's very ends, touching, overlapping a false start.
      {"1.0MB", 1},
      {"mb1.0", 1},
      {"1.1.0 MMB", 1},
      {"1.0 M", 0},
      {".0 MB 1.", 0},
      {"1.", 0},
      {"M", 0},
  };
  for (const HighResCase& c : cases) {
    SCOPED_TRACE(c.text);
    ModeSpec spec;
    ParseModeSpec(c.text, &spec);
    EXPECT_EQ(IsHighResMode(c.text, &spec), c.result);
  }
}

// Texts of 64 characters or more are copied on the heap, shorter ones on the stack: the
// words count the same on both sides of that limit, wherever they stand.
TEST_F(ModesText, IsHighResModeReadsLongTextsToTheirEnds) {
  for (size_t length : {size_t{62}, size_t{63}, size_t{64}, size_t{65}, size_t{300}}) {
    SCOPED_TRACE(length);
    const std::string words = "1.0 mb";
    const std::string atEnd = std::string(length - words.size(), 'x') + words;
    const std::string atStart = words + std::string(length - words.size(), 'x');
    const std::string cut = std::string(length - 4, 'x') + "1.0m";  // no "MB", no "MG"
    for (const std::string* text : {&atEnd, &atStart, &cut}) {
      ModeSpec spec;
      ParseModeSpec(text->c_str(), &spec);
      EXPECT_EQ(IsHighResMode(text->c_str(), &spec), text == &cut ? 0u : 1u) << *text;
    }
  }
}

TEST_F(ModesText, IsHighResModeLeavesTheCallersTextAlone) {
  char text[] = "800x600x256 (1.0 mb)";
  ModeSpec spec;
  ParseModeSpec(text, &spec);
  EXPECT_EQ(IsHighResMode(text, &spec), 1u);
  EXPECT_STREQ(text, "800x600x256 (1.0 mb)");
}

TEST_F(ModesText, IsHighResModeUpperCasesOnlyTheLettersAToZ) {
  // 0xED upper-cased by a Latin-1 rule would not become 'M'; only a to z change, so a
  // byte outside them never forms the words.
  const char text[] = "640x480x16 1.0 \xEDm\xE2";
  ModeSpec spec;
  ParseModeSpec(text, &spec);
  EXPECT_EQ(IsHighResMode(text, &spec), 0u);
}

TEST_F(ModesText, AnyHighResModeCountsColoursAsWritten) {
  std::vector<ModeRecord> low =
      MakeTable({"640x480x16", "800x600x256", "1024x768x16", "1024x768x64K"});
  EXPECT_EQ(AnyHighResMode(low.data(), 4), 0u);

  std::vector<ModeRecord> high = MakeTable({"640x480x16", "1024x768x64K", "1024x768x256"});
  EXPECT_EQ(AnyHighResMode(high.data(), 3), 1u);
  EXPECT_EQ(AnyHighResMode(high.data(), 2), 0u);
  EXPECT_EQ(AnyHighResMode(high.data(), 0), 0u);
  // Words do not count here, only numbers.
  std::vector<ModeRecord> words = MakeTable({"800x600x256 (1.0 MB)"});
  EXPECT_EQ(AnyHighResMode(words.data(), 1), 0u);
}

}  // namespace
