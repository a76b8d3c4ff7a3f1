/*
 * Turns the script's text into logical lines of tokens in one pass over its physical lines.
 * Tokenize decides by the first character of each token what it is and hands texts to LexText and
 * words or numbers to LexWord; both move the shared position past what they read. Texts leave here
 * already in code page 850, so later stages count and store bytes without converting. The first
 * fault ends the run with a ScriptError.
 */
#include "tools/rc/lexer.h"

#include <cctype>
#include <optional>

#include "system/ui/codepage.h"

namespace talven::rc {

namespace {

// '-' belongs to words so that "-5" and a lone "-" each arrive as one token. The cast is needed
// because isalnum is undefined for negative char values, which UTF-8 bytes can be.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+';
}

// Also serves decimal numbers: the caller compares the result with its base. -1 means no hex
// digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A quoted text starting at line[pos] == '"'. Plain characters are UTF-8 and become code
// page 850; \xHH puts the byte HH in as it is; \" \\ \n \t as usual.
std::string LexText(std::string_view line, size_t& pos, int lineNumber) {
  std::string out;
  std::string run;  // UTF-8 characters not yet converted
  // Converts the characters gathered so far and appends them to the result. It works on whole runs
  // because a UTF-8 character may take several bytes, which cannot be converted singly.
  const auto flush = [&] {
    const std::optional<std::string> converted = cp850::FromUtf8(run);
    if (!converted) {
      throw ScriptError{lineNumber,
                        "text holds a character that code page 850 lacks (or is "
                        "not UTF-8): use \\xHH for such bytes"};
    }
    out += *converted;
    run.clear();
  };
  ++pos;  // opening quote
  while (true) {
    // The view holds one physical line, so a text cannot run on to the next; longer ones are
    // written as adjacent texts.
    if (pos >= line.size())
      throw ScriptError{lineNumber, "text not closed by '\"'"};
    const char c = line[pos++];
    if (c == '"')
      break;
    if (c != '\\') {
      run += c;
      continue;
    }
    if (pos >= line.size())
      throw ScriptError{lineNumber, "text not closed by '\"'"};
    const char e = line[pos++];
    switch (e) {
      case '"':
        run += '"';
        break;
      case '\\':
        run += '\\';
        break;
      case 'n':
        run += '\n';
        break;
      case 't':
        run += '\t';
        break;
      case 'x': {
        // Both positions are tested against the end before they are read, so "\x4" at the end of a
        // line is an error and not a read past it.
        const int hi = pos < line.size() ? HexValue(line[pos]) : -1;
        const int lo = pos + 1 < line.size() ? HexValue(line[pos + 1]) : -1;
        if (hi < 0 || lo < 0)
          throw ScriptError{lineNumber, "\\x needs two hex digits"};
        pos += 2;
        // Keeps the order and shields the raw byte from conversion: in "a\x82b" the 'a' is
        // converted and appended, then byte 0x82, and 'b' starts a new run.
        flush();
        out += static_cast<char>(hi * 16 + lo);
        break;
      }
      default:
        throw ScriptError{lineNumber, std::string("unknown escape \\") + e + " in text"};
    }
  }
  flush();
  return out;
}

Token LexWord(std::string_view line, size_t& pos, int lineNumber) {
  const size_t start = pos;
  while (pos < line.size() && IsWordChar(line[pos]))
    ++pos;
  const std::string word(line.substr(start, pos - start));
  // word[0] exists because the caller has already seen a word character. "-5" is numeric, while
  // "-" and "+5" stay words.
  const bool numeric =
      std::isdigit(static_cast<unsigned char>(word[0])) ||
      (word.size() > 1 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1])));
  if (!numeric)
    return Token{Token::Kind::Word, word, 0};
  // Decimal, or hexadecimal after 0x; a leading '-' for negative positions.
  const bool negative = word[0] == '-';
  std::string_view digits(word);
  if (negative)
    digits.remove_prefix(1);
  int base = 10;
  // A bare "0x" is too short for this branch, stays decimal and fails below at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  int64_t value = 0;
  for (char c : digits) {
    const int d = HexValue(c);
    // Refuses any digit outside the base, as in "12ab" or "10-3".
    if (d < 0 || d >= base)
      throw ScriptError{lineNumber, "bad number '" + word + "'"};
    value = value * base + d;
    // Tested after every digit, so value stays below 2^32 before the next step and the 64-bit
    // product cannot overflow: 4294967295 passes, 4294967296 does not.
    if (value > 0xFFFFFFFFll)
      throw ScriptError{lineNumber, "number too large: " + word};
  }
  return Token{Token::Kind::Number, word, negative ? -value : value};
}

}  // namespace

std::vector<Line> Tokenize(std::string_view script) {
  std::vector<Line> lines;
  Line current;
  bool continued = false;  // the previous physical line ended in '\'
  int physical = 0;
  size_t start = 0;
  // "<=" lets an empty script or an empty last line pass through once; the break at the bottom
  // ends the loop.
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos)
      end = script.size();
    std::string_view text = script.substr(start, end - start);
    if (!text.empty() && text.back() == '\r')
      text.remove_suffix(1);
    ++physical;
    // A continued line keeps its tokens and the number of its first physical line, whereas faults
    // found in this loop name the physical line they are on.
    if (!continued)
      current = Line{physical, {}};
    continued = false;

    size_t pos = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == ' ' || c == '\t') {
        ++pos;
      } else if (c == '#') {
        // A '\' inside a comment is never reached, so a comment cannot continue a line.
        break;
      } else if (c == '"') {
        current.tokens.push_back(Token{Token::Kind::Text, LexText(text, pos, physical), 0});
      } else if (c == '\\') {
        // Only as the last thing on the line (blanks and a comment may follow).
        size_t rest = pos + 1;
        while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t'))
          ++rest;
        if (rest < text.size() && text[rest] != '#') {
          throw ScriptError{physical, "'\\' outside a text must end the line"};
        }
        continued = true;
        break;
      } else if (IsWordChar(c)) {
        current.tokens.push_back(LexWord(text, pos, physical));
      } else {
        throw ScriptError{physical, std::string("unexpected character '") + c + "'"};
      }
    }
    // Blank and comment lines are dropped here, so each line handed on has at least one token.
    if (!continued && !current.tokens.empty())
      lines.push_back(std::move(current));
    if (end == script.size())
      break;
    start = end + 1;
  }
  if (continued)
    throw ScriptError{physical, "the last line ends in '\\'"};
  return lines;
}

}  // namespace talven::rc
