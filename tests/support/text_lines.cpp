/*
 * Splits text with getline and finds pieces by a forward search.
 */
#include "tests/support/text_lines.h"

#include <sstream>

namespace testsupport {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final "\n" gives no empty last line.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos)
      return false;
    // Going past the match rules out overlap: "ab", "b" fails in "ab".
    at += part.size();
  }
  return true;
}

}  // namespace testsupport
