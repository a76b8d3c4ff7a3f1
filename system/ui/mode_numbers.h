// A mode text's three numbers: "1024x768x256" is 1024 by 768 pixels in 256 colours. The
// host orders and recommends the offered modes by them, the front ends describe them in
// words. Inline, so that the host, libtalven and the GUI plug-in each compile it in
// (their other symbols are hidden from one another).
#pragma once

#include <cctype>
#include <optional>
#include <string_view>

namespace talven::ui {

struct ModeNumbers {
  unsigned long width = 0;
  unsigned long height = 0;
  unsigned long colours = 0;
  unsigned long long Pixels() const { return static_cast<unsigned long long>(width) * height; }
};

// WIDTHxHEIGHTxCOLOURS, each 1 to 9 digits, x or X between them and nothing around them;
// nothing for a text of another form.
inline std::optional<ModeNumbers> ParseModeNumbers(std::string_view text) {
  unsigned long numbers[3] = {};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t digits = 0;
    unsigned long value = 0;
    while (at + digits < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[at + digits]))) {
      value = value * 10 + static_cast<unsigned long>(text[at + digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 9)
      return std::nullopt;
    numbers[i] = value;
    at += digits;
    if (i < 2) {
      if (at >= text.size() || (text[at] != 'x' && text[at] != 'X'))
        return std::nullopt;
      ++at;
    }
  }
  if (at != text.size())
    return std::nullopt;
  return ModeNumbers{numbers[0], numbers[1], numbers[2]};
}

}  // namespace talven::ui
