// The limits of the settings files a person writes: machine.toml, the package's
// package.toml and the answers file. Each is a few dozen lines; one far larger or nested far
// deeper is no settings file, and the TOML reader would spend its memory or its stack on it
// (a table header of a million dotted names recurses a million deep and ends the process).
// So they are refused before they are read: the size at the read, the nesting by a quick
// look at the text before the TOML reader sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talven {

// The largest settings file that is read at all.
inline constexpr size_t kLargestSettingsFile = size_t{1} << 20;  // 1 MiB

// The deepest a TOML key may be dotted (names in one key or table header), and the deepest
// arrays and inline tables may nest in a value.
inline constexpr int kDeepestTomlKey = 16;
inline constexpr int kDeepestTomlValue = 16;

// The first place where a TOML text nests deeper than the limits: its line (from 1) and the
// reason, "a key of more than 16 dotted names". Strings and comments are skipped as TOML
// reads them, so a dot or a bracket inside one does not count.
struct TomlDepthFault {
  int line = 0;
  std::string reason;
};
[[gnu::visibility("default")]] std::optional<TomlDepthFault> FindTomlTooDeep(std::string_view text);

}  // namespace talven
