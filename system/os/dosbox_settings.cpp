#include "system/os/dosbox_settings.h"

#include <charconv>

namespace talven {

namespace {

// DOSBox 0.74-3's `machine` values (its configuration reference and `dosbox -printconf`'s
// file list the same), with the video memory measured in it: the S3 types report 2 MiB in
// their VESA controller information, the ET4000 1 MiB and the Paradise 512 KiB in their
// registers; the ET3000 has 512 KiB (the most it can address).
constexpr DosboxMachineType kMachineTypes[] = {
    {"hercules", 0},
    {"cga", 0},
    {"tandy", 0},
    {"pcjr", 0},
    {"ega", 0},
    {"vgaonly", 0},
    {"svga_s3", 2048},
    {"svga_et3000", 512},
    {"svga_et4000", 1024},
    {"svga_paradise", 512},
    {"vesa_nolfb", 2048},
    {"vesa_oldvbe", 2048},
};

// A whole number within [low, high], digits only.
bool IsNumber(std::string_view text, long low, long high) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
         text.front() != '-' && value >= low && value <= high;
}

}  // namespace

const DosboxMachineType* FindDosboxMachineType(std::string_view name) {
  for (const DosboxMachineType& type : kMachineTypes) {
    if (type.name == name)
      return &type;
  }
  return nullptr;
}

std::string DosboxMachineTypeNames() {
  std::string names;
  for (const DosboxMachineType& type : kMachineTypes) {
    if (!names.empty())
      names += ", ";
    names += type.name;
  }
  return names;
}

bool IsDosboxCyclesValue(std::string_view text) {
  constexpr long kMostCycles = 10000000;
  if (text == "max" || text == "auto")
    return true;
  if (IsNumber(text, 1, kMostCycles))
    return true;
  if (text.starts_with("fixed "))
    return IsNumber(text.substr(6), 1, kMostCycles);
  if (text.starts_with("max ") && text.ends_with("%"))
    return IsNumber(text.substr(4, text.size() - 5), 1, 100);
  return false;
}

}  // namespace talven
