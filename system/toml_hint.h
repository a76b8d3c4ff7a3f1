// What a TOML syntax error means for the files of this system (machine.toml, a driver
// package): DOS paths are full of backslashes, which start an escape sequence in a
// double-quoted TOML string ("C:\TALVEN" holds the unknown escape \T). The reader's message
// gets a hint to write such a text in single quotes, where a backslash is a backslash.
#pragma once

#include <string>
#include <string_view>

namespace talven {

// The parser's description of a syntax error, with the hint where it is an escape error.
inline std::string TomlSyntaxError(std::string_view description) {
  std::string message = "syntax error: " + std::string(description);
  if (description.find("escape sequence") != std::string_view::npos) {
    message +=
        " (in double quotes a backslash starts an escape: write DOS paths in single quotes, "
        "as in path = 'C:\\TALVEN')";
  }
  return message;
}

}  // namespace talven
