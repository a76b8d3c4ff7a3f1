// Labels with mnemonics, word wrapping, DOS patterns, code page 850 on an ASCII terminal,
// and mode texts in words.
#include <gtest/gtest.h>

#include "system/ui/terminal/text.h"

namespace terminal_test {
namespace {

using namespace talven::ui::term;

TEST(Label, TheTildeMarksTheMnemonicAndIsNotShown) {
  struct Case {
    const char* marked;
    const char* shown;
    int mnemonic;
    char letter;
  };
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
    EXPECT_EQ(AsciiFor(c.cp850), c.shown) << int(c.cp850);
  }
}

TEST(DescribeMode, ModeTextsInWords) {
  EXPECT_EQ(DescribeMode("1024x768x256"), "1024 x 768 pixels, 256 colours");
  EXPECT_EQ(DescribeMode("640x480x65536"), "640 x 480 pixels, 65,536 colours");
  EXPECT_EQ(DescribeMode("1280x1024x16777216"), "1280 x 1024 pixels, 16.7 million colours");
  EXPECT_EQ(DescribeMode("1024x768"), std::nullopt);
  EXPECT_EQ(DescribeMode("1024x768x256 "), std::nullopt);
  EXPECT_EQ(DescribeMode("VGA"), std::nullopt);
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

}  // namespace
}  // namespace terminal_test
