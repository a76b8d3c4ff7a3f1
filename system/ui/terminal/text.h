// Text helpers of the terminal front end: mnemonics, word wrapping, file name patterns and
// code page 850 on a terminal that shows only ASCII reliably.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven::ui::term {

// A control's text as it is shown: the tilde that marks the mnemonic is not drawn, and
// mnemonic is the index (in text) of the letter it marks, -1 when there is none. "~~"
// stands for a tilde.
struct Label {
  std::string text;
  int mnemonic = -1;
};
Label ParseLabel(std::string_view marked);

// The mnemonic letter of a marked text, upper case; 0 when it has none.
char MnemonicOf(std::string_view marked);

// text broken into lines of at most width characters, at blanks where it can be and
// inside a word that is longer than a line; line ends in text ('\n') are kept.
std::vector<std::string> WrapText(std::string_view text, int width);

// Whether a file name matches a DOS pattern ("*.*", "*.EXE", "MON??.*"), without regard to
// case. '*' stands for any run of characters, '?' for one; "*.*" matches every name,
// also one without an extension.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The ASCII character that stands for a code page 850 character on the terminal: the
// character itself below 128, a letter without its accent, a line or block character's
// look-alike, '?' for the rest.
char AsciiFor(unsigned char cp850);

// The lines of a list of modes, one per item, in columns: the mode text, its size in words
// on the first line of each run of one size ("1024 x 768"), its colours in words, and
// "(recommended)" behind the recommended item. A text that is no mode is shown as it is.
//   640x480x16        640 x 480   16 colours
//   640x480x256                   256 colours  (recommended)
std::vector<std::string> ModeListLines(const std::vector<std::string>& modes,
                                       std::optional<size_t> recommended);
// The lines of one of the host's choices (kind "mode", "adapter" or "monitor"), as both
// front ends list them: a mode list as ModeListLines has it, any other one item a line,
// "(recommended)" behind the recommended item.
std::vector<std::string> ChoiceLines(std::string_view kind, const std::vector<std::string>& items,
                                     std::optional<size_t> recommended);

}  // namespace talven::ui::term
