// The values that the installed DOSBox (Debian's 0.74-3) takes for the settings that
// machine.toml hands on to it: its machine types, with the video memory each one's adapter
// has, and the forms of its cycles setting. machine.toml is checked against them, so that a
// misspelt value is an error where it is written rather than a DOSBox that silently falls
// back to its defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talven {

struct DosboxMachineType {
  std::string_view name;  // the value of DOSBox's `machine` setting
  // The adapter's video memory in KiB. DOSBox 0.74 has no setting for it: each SVGA type
  // has a fixed size; 0 for the types that are no SVGA (nothing to choose there either).
  int videoMemoryKiB;
};

// The machine type of that name (exact, as DOSBox compares it), or null.
const DosboxMachineType* FindDosboxMachineType(std::string_view name);

// Every machine type's name, separated by ", ", for an error message.
std::string DosboxMachineTypeNames();

// Whether DOSBox 0.74 takes the text as its cycles setting: "max", "auto", a number of
// cycles ("30000", "fixed 30000") or a share of the host ("max 50%").
bool IsDosboxCyclesValue(std::string_view text);

}  // namespace talven
