/*
 * Prepares text for a character screen: it reads mnemonic marks, breaks text into lines, matches
 * file names, replaces code page 850 characters with ASCII and lays out lists of choices. The
 * functions keep no state between calls. Mnemonic lookup goes through the label parser, and a
 * choice of kind "mode" goes to the mode list layout, so a change to either inner function reaches
 * both callers. Widths are counted in bytes, which equals screen cells for single-byte code page
 * text but not for UTF-8.
 */
#include "system/ui/terminal/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "system/ui/codepage.h"
#include "system/ui/mode_numbers.h"

namespace talven::ui::term {

Label ParseLabel(std::string_view marked) {
  Label label;
  for (size_t i = 0; i < marked.size(); ++i) {
    // A tilde at the very end has nothing to mark and stays in the text as a tilde.
    if (marked[i] == '~' && i + 1 < marked.size()) {
      ++i;
      // The first mark wins; later ones are dropped without effect. The index is taken just before
      // the letter is appended, so it stays inside text: "A~~B~C" gives "A~BC" with mnemonic 3.
      if (marked[i] != '~' && label.mnemonic < 0)
        label.mnemonic = static_cast<int>(label.text.size());
    }
    label.text += marked[i];
  }
  return label;
}

char MnemonicOf(std::string_view marked) {
  const Label label = ParseLabel(marked);
  if (label.mnemonic < 0)
    return 0;
  return static_cast<char>(
      std::toupper(static_cast<unsigned char>(label.text[static_cast<size_t>(label.mnemonic)])));
}

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> lines;
  // A width of 0 would cut nothing off and loop forever; a negative one would turn into a huge
  // size_t.
  if (width < 1)
    width = 1;
  const size_t w = static_cast<size_t>(width);
  size_t start = 0;
  // The <= lets an empty text give one empty line, and a final '\n' give an empty line after it.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view paragraph = text.substr(start, end - start);
    if (paragraph.empty())
      lines.emplace_back();
    while (!paragraph.empty()) {
      if (paragraph.size() <= w) {
        lines.emplace_back(paragraph);
        break;
      }
      // The last blank that leaves a line of at most w characters; none: cut the word.
      size_t cut = paragraph.rfind(' ', w);
      size_t next = cut + 1;
      // A cut at 0 would only produce an empty line, so it is treated like a word without blanks.
      if (cut == std::string_view::npos || cut == 0) {
        cut = w;
        next = w;
      }
      std::string_view line = paragraph.substr(0, cut);
      while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
      lines.emplace_back(line);
      paragraph.remove_prefix(next);
      // Blanks around a break belong to neither line; if nothing else is left, no extra line
      // follows.
      while (!paragraph.empty() && paragraph.front() == ' ')
        paragraph.remove_prefix(1);
    }
    start = end + 1;
  }
  return lines;
}

namespace {

bool Match(std::string_view name, std::string_view pattern) {
  if (pattern.empty())
    return name.empty();
  if (pattern.front() == '*') {
    // Tries each tail of the name, from the whole to the empty one, so '*' may also stand for no
    // characters.
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (Match(name.substr(skip), pattern.substr(1)))
        return true;
    }
    return false;
  }
  // Tested before '?', which therefore needs a character to stand for.
  if (name.empty())
    return false;
  const bool same =
      pattern.front() == '?' || std::toupper(static_cast<unsigned char>(pattern.front())) ==
                                    std::toupper(static_cast<unsigned char>(name.front()));
  return same && Match(name.substr(1), pattern.substr(1));
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty() || pattern == "*.*" || pattern == "*")
    return true;
  // As in DOS, "NAME.*" also matches "NAME" and "*." matches names without an extension.
  if (name.find('.') == std::string_view::npos) {
    std::string withDot(name);
    withDot += '.';
    if (Match(withDot, pattern))
      return true;
  }
  // The name as it stands is still needed: pattern "README" matches "README" but not "README.".
  return Match(name, pattern);
}

char AsciiFor(unsigned char cp850) {
  if (cp850 >= 0x20 && cp850 < 0x7F)
    return static_cast<char>(cp850);
  if (cp850 < 0x80)
    return ' ';  // control characters take a cell but show nothing
  const std::string utf8 = cp850::ToUtf8(std::string_view(reinterpret_cast<char*>(&cp850), 1));
  // The one character as a code point.
  uint32_t cp = 0;
  // Only two- and three-byte sequences are decoded; another length leaves cp at 0, which ends as
  // '?'. For example, 0x82 becomes C3 A9, hence 0xE9, and entry 41 of the table is 'e'.
  const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
  if (utf8.size() == 2)
    cp = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
  else if (utf8.size() == 3)
    cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
  // U+00C0 to U+00FF: the Latin-1 letters, each as its letter without the accent.
  static constexpr char kLatin1Letters[] =
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
      "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
  if (cp >= 0xC0 && cp <= 0xFF)
    return kLatin1Letters[cp - 0xC0];
  switch (cp) {
    case 0xA0:
      return ' ';
    case 0xA1:
      return '!';
    case 0xBF:
      return '?';
    case 0xAB:
      return '<';
    case 0xBB:
      return '>';
    case 0x0192:
      return 'f';
    case 0x0131:
      return 'i';
    default:
      break;
  }
  // Box drawing: the straight lines as themselves, every corner and crossing as '+'.
  if (cp == 0x2500 || cp == 0x2550)
    return '-';
  if (cp == 0x2502 || cp == 0x2551)
    return '|';
  // This range includes the straight lines, so they must be tested first.
  if (cp >= 0x2500 && cp <= 0x257F)
    return '+';
  if (cp >= 0x2580 && cp <= 0x259F)
    return '#';
  return '?';
}

namespace {

// The mark of the recommended item.
constexpr const char kRecommendedMark[] = "(recommended)";

// A mode text's size and colours in words: "1024 x 768" and "256 colours".
struct ModeWords {
  std::string size;
  std::string colours;
};

// Empty when the text does not parse as a mode; the list then shows it unchanged.
std::optional<ModeWords> ModeInWords(const std::string& mode) {
  const std::optional<ModeNumbers> numbers = ParseModeNumbers(mode);
  if (!numbers)
    return std::nullopt;
  std::string colours;
  switch (numbers->colours) {
    case 32768:
      colours = "32,768 colours";
      break;
    case 65536:
      colours = "65,536 colours";
      break;
    case 16777216:
      colours = "16.7 million colours";
      break;
    default:
      colours = std::to_string(numbers->colours) + " colours";
  }
  return ModeWords{std::to_string(numbers->width) + " x " + std::to_string(numbers->height),
                   colours};
}

// Pads only; a longer text is never cut.
std::string PadTo(std::string text, size_t width) {
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::vector<std::string> ModeListLines(const std::vector<std::string>& modes,
                                       std::optional<size_t> recommended) {
  size_t textWidth = 0;
  size_t sizeWidth = 0;
  for (const std::string& mode : modes) {
    // Texts that are no mode widen this column too, though they are not padded themselves.
    textWidth = std::max(textWidth, mode.size());
    if (const std::optional<ModeWords> words = ModeInWords(mode))
      sizeWidth = std::max(sizeWidth, words->size.size());
  }
  std::vector<std::string> lines;
  std::string lastSize;
  for (size_t i = 0; i < modes.size(); ++i) {
    std::string line;
    if (const std::optional<ModeWords> words = ModeInWords(modes[i])) {
      // The size heads its run of modes: the lines below it carry only their colours.
      const std::string size = words->size == lastSize ? "" : words->size;
      lastSize = words->size;
      line = PadTo(modes[i], textWidth) + "  " + PadTo(size, sizeWidth) + "  " + words->colours;
    } else {
      // Forgets the size, so that a mode after this line shows its size again even if it equals
      // the one before.
      lastSize.clear();
      line = modes[i];
    }
    if (recommended && *recommended == i)
      line += std::string("  ") + kRecommendedMark;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> ChoiceLines(std::string_view kind, const std::vector<std::string>& items,
                                     std::optional<size_t> recommended) {
  if (kind == "mode")
    return ModeListLines(items, recommended);
  std::vector<std::string> lines;
  // An empty recommended compares unequal to every index, so no item is marked then.
  for (size_t i = 0; i < items.size(); ++i)
    lines.push_back(items[i] + (recommended == i ? std::string("  ") + kRecommendedMark : ""));
  return lines;
}

}  // namespace talven::ui::term
