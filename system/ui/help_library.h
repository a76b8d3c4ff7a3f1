// The help library: a text file on one of the machine's drives that holds the help
// panels a help instance shows (docs/windowing.md, "Help library").
//
//   .help 1                         first line: the format and its version
//   .title Display Driver Install   optional: the library's title
//   .panel 1315 Utility Location    starts panel 1315 with its heading
//   Any other line is a line of the current panel's text.
//   .# a comment                    left out
//   ..text                          a text line that begins with '.' (one dot dropped)
//
// Texts are code page 850, as every file on the machine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talven::ui {

struct HelpPanel {
  std::string title;
  std::string text;  // lines joined by '\n', without trailing empty lines
};

struct HelpLibrary {
  std::string title;
  std::map<uint16_t, HelpPanel> panels;
};

// The library, or nothing with "line N: why" in error.
std::optional<HelpLibrary> ParseHelpLibrary(std::string_view text, std::string& error);

}  // namespace talven::ui
