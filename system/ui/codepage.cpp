/*
 * Converts text between code page 850 and UTF-8 through one 128-entry table, which ToUtf8 indexes
 * by byte and FromUtf8 searches in reverse. FromUtf8 and IsUtf8 both walk their input with
 * NextUtf8, which advances the position only on success, so a caller has to stop at the first
 * failure or it would loop on the same byte. Nothing is kept between calls.
 */
#include "system/ui/codepage.h"

#include <array>
#include <cstdint>

namespace talven::cp850 {

namespace {

// Characters of the bytes 0x80 to 0xFF; the bytes below 0x80 are ASCII.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Writes one to three bytes by the size of c: U+00C7 becomes C3 87, U+2591 becomes E2 96 91.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // The table holds nothing beyond the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at text[pos], advancing pos; nothing on a malformed,
// overlong or truncated sequence, a surrogate or a code point beyond U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& pos) {
  // The unsigned cast matters where char is signed: a byte from 0x80 up would be negative and pass
  // the ASCII test. The caller ensures pos < text.size(), as the lead byte is read unchecked.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a character.
    return std::nullopt;
  }
  // Has to precede the loop, which reads up to length - 1 bytes past the lead.
  if (pos + length > text.size())
    return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80)
      return std::nullopt;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  // Smallest code point for each length, indexed by length. C0 AF decodes to 0x2F, below 0x80, and
  // is refused as overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    return std::nullopt;
  pos += length;
  return c;
}

}  // namespace

std::string ToUtf8(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size());
  for (char ch : cp850) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b < 0x80 ? char32_t{b} : kUpperHalf[b - 0x80]);
  }
  return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> c = NextUtf8(utf8, pos);
    if (!c)
      return std::nullopt;
    if (*c < 0x80) {
      out += static_cast<char>(*c);
      continue;
    }
    bool found = false;
    // The index gives the byte back: U+00E9 is entry 2, so it becomes 0x82.
    for (size_t i = 0; i < kUpperHalf.size() && !found; ++i) {
      if (kUpperHalf[i] == *c) {
        out += static_cast<char>(0x80 + i);
        found = true;
      }
    }
    // One character without a byte, such as U+20AC, fails the whole text; no partial result or
    // substitute is returned.
    if (!found)
      return std::nullopt;
  }
  return out;
}

// Empty text counts as well-formed.
bool IsUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (!NextUtf8(text, pos))
      return false;
  }
  return true;
}

}  // namespace talven::cp850
