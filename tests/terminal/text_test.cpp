// Labels with mnemonics, word wrapping, DOS patterns, code page 850 on an ASCII terminal,
// and mode texts in words.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "system/ui/mode_numbers.h"
#include "system/ui/terminal/text.h"

namespace terminal_test {
namespace {

using namespace talven::ui::term;

// Literal inputs go through the text functions and the results are compared with literal
// expectations, so no test depends on another. The table loops use EXPECT, so a mismatch is
// reported with its input and the remaining cases still run.
TEST(Label, TheTildeMarksTheMnemonicAndIsNotShown) {
  struct Case {
    const char* marked;
    const char* shown;
    int mnemonic;
    char letter;
  };
  // The mnemonic is an index into the shown text: "Save ~as" gives 5, where the 'a' stands, and
  // its letter comes back upper-case. A doubled or trailing tilde marks nothing (-1 and 0); of two
  // marks the first counts.
  for (const Case& c : {Case{"~OK", "OK", 0, 'O'}, Case{"Save ~as", "Save as", 5, 'A'},
                        Case{"Cancel", "Cancel", -1, 0}, Case{"a~~b", "a~b", -1, 0},
                        Case{"x~", "x~", -1, 0}, Case{"~1 and ~2", "1 and 2", 0, '1'}}) {
    const Label label = ParseLabel(c.marked);
    EXPECT_EQ(label.text, c.shown) << c.marked;
    EXPECT_EQ(label.mnemonic, c.mnemonic) << c.marked;
    EXPECT_EQ(MnemonicOf(c.marked), c.letter) << c.marked;
  }
}

TEST(WrapText, BreaksAtBlanksKeepsLineEndsAndCutsOnlyOverlongWords) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  // At width 20, "The file" (8) plus a blank and the path (18) would need 27 columns, so the path
  // moves down whole. Empty text still gives one empty line.
  const Case cases[] = {
      {"The file C:\\UTIL\\MONSET.EXE does not exist.",
       20,
       {"The file", "C:\\UTIL\\MONSET.EXE", "does not exist."}},
      {"exactly ten", 11, {"exactly ten"}},
      {"one\n\ntwo", 10, {"one", "", "two"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"a  b", 1, {"a", "b"}},
      {"", 5, {""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.text;
}

TEST(MatchesPattern, DosWildcardsWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  for (const Case& c : {Case{"MONSEL.EXE", "*.*", true}, Case{"README", "*.*", true},
                        Case{"MONSEL.EXE", "*.exe", true}, Case{"MONSEL.COM", "*.EXE", false},
                        Case{"MONSEL.EXE", "MON???.*", true}, Case{"MONS.EXE", "MON???.*", false},
                        Case{"README", "*.", true}, Case{"README.TXT", "*.", false},
                        Case{"README", "README.*", true}}) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

TEST(AsciiFor, AccentedLettersLinesAndTheRest) {
  struct Case {
    unsigned char cp850;
    char shown;
  };
  for (const Case& c :
       {Case{'A', 'A'}, Case{0x82, 'e'}, Case{0x9A, 'U'}, Case{0xE1, 's'}, Case{0xC4, '-'},
        Case{0xB3, '|'}, Case{0xC5, '+'}, Case{0xDB, '#'}, Case{0x09, ' '}, Case{0x9C, '?'}}) {
    // The cast prints the code as a number instead of a raw byte.
    EXPECT_EQ(AsciiFor(c.cp850), c.shown) << int(c.cp850);
  }
}

// The three numbers of a mode text, which the host orders its list by and the front ends
// put in words; any other form is no mode.
TEST(ModeNumbers, OnlyWidthByHeightByColoursIsAMode) {
  struct Case {
    const char* text;
    std::optional<std::array<unsigned long, 3>> numbers;
  };
  using N = std::array<unsigned long, 3>;
  for (const Case& c : {Case{"1024x768x256", N{1024, 768, 256}},
                        Case{"1280X1024X16777216", N{1280, 1024, 16777216}},
                        Case{"999999999x1x1", N{999999999, 1, 1}}, Case{"1024x768", std::nullopt},
                        Case{"1024x768x256 ", std::nullopt}, Case{" 1024x768x256", std::nullopt},
                        Case{"1024x768x", std::nullopt}, Case{"1024xx768x256", std::nullopt},
                        Case{"1024x768x256x8", std::nullopt}, Case{"1000000000x1x1", std::nullopt},
                        Case{"VGA", std::nullopt}, Case{"", std::nullopt}}) {
    const std::optional<talven::ui::ModeNumbers> parsed = talven::ui::ParseModeNumbers(c.text);
    ASSERT_EQ(parsed.has_value(), c.numbers.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ((N{parsed->width, parsed->height, parsed->colours}), *c.numbers) << c.text;
    }
  }
}

// The colours in words: the counts a mode list shows with their thousands or in millions.
TEST(ModeListLines, ColoursInWords) {
  EXPECT_EQ(ModeListLines({"640x480x32768", "640x480x65536", "640x480x16777216"}, std::nullopt),
            (std::vector<std::string>{
                "640x480x32768     640 x 480  32,768 colours",
                "640x480x65536                65,536 colours",
                "640x480x16777216             16.7 million colours",
            }));
}

// A mode list in columns: the size on the first line of its run, the colours in words,
// the recommended line marked; a text that is no mode as it is.
TEST(ModeListLines, ColumnsWithTheSizeHeadingItsRun) {
  EXPECT_EQ(
      ModeListLines({"640x480x16", "640x480x256", "1024x768x256", "1024x768x16777216", "VGA"}, 2),
      (std::vector<std::string>{
          "640x480x16         640 x 480   16 colours",
          "640x480x256                    256 colours",
          "1024x768x256       1024 x 768  256 colours  (recommended)",
          "1024x768x16777216              16.7 million colours",
          "VGA",
      }));
  EXPECT_EQ(ModeListLines({"VGA", "SVGA"}, 0),
            (std::vector<std::string>{"VGA  (recommended)", "SVGA"}));
  EXPECT_EQ(ModeListLines({}, std::nullopt), std::vector<std::string>{});
}

// Both front ends list the host's choices so: a mode list in columns, any other one item
// a line; the recommended item marked.
TEST(ChoiceLines, ModesInColumnsOtherItemsAsTheyAreTheRecommendedMarked) {
  EXPECT_EQ(ChoiceLines("mode", {"640x480x16", "640x480x256"}, 1),
            ModeListLines({"640x480x16", "640x480x256"}, 1));
  EXPECT_EQ(ChoiceLines("adapter", {"S3 Trio64", "ET4000"}, 1),
            (std::vector<std::string>{"S3 Trio64", "ET4000  (recommended)"}));
  EXPECT_EQ(ChoiceLines("monitor", {"640x480x16", "VGA"}, std::nullopt),
            (std::vector<std::string>{"640x480x16", "VGA"}));
}

}  // namespace
}  // namespace terminal_test
