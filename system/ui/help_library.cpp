/*
 * Parses the library in one pass over its lines, keeping a pointer to the panel whose text is
 * being collected. Once the first line has passed as the format mark, each line is a directive, a
 * comment or panel text. The first error ends the parse, and no partial library is returned.
 */
#include "system/ui/help_library.h"

#include <charconv>

namespace talven::ui {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Removes newlines only, the last text line's own included; a last line of blanks stops it.
void TrimTrailingEmptyLines(std::string& text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
}

}  // namespace

std::optional<HelpLibrary> ParseHelpLibrary(std::string_view text, std::string& error) {
  HelpLibrary library;
  HelpPanel* panel = nullptr;
  int number = 0;
  size_t start = 0;
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);

    if (number == 1) {
      if (TrimBlanks(line) != ".help 1")
        return fail("a help library begins with \".help 1\"");
      continue;
    }
    // Tested before the directives: "..panel 5" loses one dot and goes on as the text ".panel 5".
    if (line.starts_with("..")) {
      line.remove_prefix(1);
    } else if (line.starts_with(".#")) {
      continue;
    } else if (line.starts_with(".title")) {
      library.title = std::string(TrimBlanks(line.substr(6)));
      continue;
    } else if (line.starts_with(".panel")) {
      std::string_view rest = TrimBlanks(line.substr(6));
      unsigned id = 0;
      // "1315 Utility" gives 1315 and stops at the blank; "13x", an empty rest and an overflowing
      // number are refused.
      const auto [after, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
      if (ec != std::errc() || id == 0 || id > 0xFFFF ||
          (after != rest.data() + rest.size() && *after != ' ' && *after != '\t')) {
        return fail("\".panel\" needs a panel number from 1 to 65535");
      }
      if (panel)
        TrimTrailingEmptyLines(panel->text);
      const auto [it, fresh] = library.panels.try_emplace(static_cast<uint16_t>(id));
      if (!fresh)
        return fail("panel " + std::to_string(id) + " appears twice");
      // Stays valid while later panels are added, since a std::map does not move its elements.
      panel = &it->second;
      panel->title = std::string(TrimBlanks(rest.substr(after - rest.data())));
      continue;
    } else if (line.starts_with(".")) {
      return fail("unknown directive \"" + std::string(line) + "\"");
    }
    if (!panel) {
      if (TrimBlanks(line).empty())
        continue;
      return fail("text before the first \".panel\"");
    }
    // Blank lines before a panel's first text are dropped; later ones are kept.
    if (!panel->text.empty() || !TrimBlanks(line).empty()) {
      panel->text += line;
      panel->text += '\n';
    }
  }
  if (number == 0) {
    error = "the file is empty";
    return std::nullopt;
  }
  // The last panel has no following ".panel" to trim it.
  if (panel)
    TrimTrailingEmptyLines(panel->text);
  return library;
}

}  // namespace talven::ui
