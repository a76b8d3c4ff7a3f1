// The nesting look at a TOML text (input_limits.h).
//
// The look is a small scanner, not a TOML reader: it knows strings (basic and literal, one
// line and many), comments and line ends, and counts outside them the brackets and braces
// that open arrays, tables and inline tables, and the dots between the names of one key. A
// dot in a number (1.5) counts too; a value with fifteen dots is no setting either. It
// over-counts rather than under-counts, which refuses nothing a settings file holds.
#include "system/os/input_limits.h"

namespace talven {

std::optional<TomlDepthFault> FindTomlTooDeep(std::string_view text) {
  int line = 1;
  int nesting = 0;  // brackets and braces open
  int dots = 0;     // dots in the key or dotted value being read
  size_t i = 0;
  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  auto starts = [&](std::string_view what) { return text.substr(i, what.size()) == what; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n')
        ++i;
    } else if (starts("\"\"\"") || starts("'''")) {
      // A string of many lines: up to the same three quotes (a basic one skips escapes).
      const char quote = c;
      i += 3;
      while (i < text.size() && !(text[i] == quote && at(i + 1) == quote && at(i + 2) == quote)) {
        if (text[i] == '\n')
          ++line;
        if (quote == '"' && text[i] == '\\')
          ++i;
        ++i;
      }
      i += 3;
    } else if (c == '"' || c == '\'') {
      // A string of one line.
      ++i;
      while (i < text.size() && text[i] != c && text[i] != '\n') {
        if (c == '"' && text[i] == '\\')
          ++i;
        ++i;
      }
      if (i < text.size() && text[i] == c)
        ++i;
    } else {
      if (c == '[' || c == '{') {
        if (++nesting > kDeepestTomlValue) {
          return TomlDepthFault{line, "arrays or tables nested more than " +
                                          std::to_string(kDeepestTomlValue) + " deep"};
        }
        dots = 0;
      } else if (c == ']' || c == '}') {
        if (nesting > 0)
          --nesting;
        dots = 0;
      } else if (c == '=' || c == ',') {
        dots = 0;
      } else if (c == '.') {
        if (++dots >= kDeepestTomlKey) {
          return TomlDepthFault{
              line, "a key of more than " + std::to_string(kDeepestTomlKey) + " dotted names"};
        }
      }
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace talven
