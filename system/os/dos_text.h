// Small helpers for the DOS texts the services take and give: ASCII case folding (DOS
// names are compared without regard to case, and only the ASCII letters fold) and copying
// a result into a caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/os_services.h"

namespace talven {

inline char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = ToUpperAscii(c);
  return out;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i]))
      return false;
  }
  return true;
}

// A caller's zero-terminated text, read no further than limit + 1 characters, so that a
// text without its zero cannot run the reader off its end and an over-long one still
// shows as over-long.
inline std::string_view CallerText(const char* text, size_t limit) {
  return std::string_view(text, ::strnlen(text, limit + 1));
}

// Copies text and its zero into buffer of length bytes; TV_ERROR_BUFFER_OVERFLOW (and an
// empty buffer, when it has room for the zero) when it does not fit.
inline TvResult CopyToBuffer(std::string_view text, char* buffer, uint32_t length) {
  if (text.size() + 1 > length) {
    if (length > 0)
      buffer[0] = '\0';
    return TV_ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return TV_NO_ERROR;
}

// Copies as much of text as fits, always zero-terminated (when length is not 0).
inline void CopyTruncated(std::string_view text, char* buffer, uint32_t length) {
  if (!buffer || length == 0)
    return;
  size_t n = text.size() < length - 1 ? text.size() : length - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace talven
