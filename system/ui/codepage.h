// Code page 850, the 8-bit character set of every text on the machine, and UTF-8, the
// character set of the files a person writes or reads on the Linux side (resource
// scripts, answers files, transcripts, the terminal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talven::cp850 {

// Each byte as its character in UTF-8. Never fails: every byte has a character.
[[gnu::visibility("default")]] std::string ToUtf8(std::string_view cp850);

// Whether text is well-formed UTF-8: no stray, overlong or truncated sequences, no
// surrogates, nothing beyond U+10FFFF.
[[gnu::visibility("default")]] bool IsUtf8(std::string_view text);

// Each character as its byte in code page 850, or nothing when the text is not valid
// UTF-8 or holds a character that the code page lacks.
std::optional<std::string> FromUtf8(std::string_view utf8);

}  // namespace talven::cp850
