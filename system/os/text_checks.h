// Control characters in texts that come from files: found so that readers can refuse them
// (with the file, the line and this reason), and escaped where a text is printed, so that
// a name can never end an output line early or forge one of its own.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace talven {

// The first byte below 32 or DEL in text; a tab counts only when tabs are not allowed.
inline std::optional<unsigned char> FindControlCharacter(std::string_view text,
                                                         bool tabAllowed = true) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && !(tabAllowed && byte == '\t')) || byte == 0x7F)
      return byte;
  }
  return std::nullopt;
}

// "a NUL" or "control character 0x07": the reason a reader gives.
inline std::string DescribeControlCharacter(unsigned char byte) {
  if (byte == 0)
    return "a NUL";
  char text[32];
  std::snprintf(text, sizeof text, "control character 0x%02X", byte);
  return text;
}

// The text with every control character (tabs too) written as \xNN.
inline std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace talven
