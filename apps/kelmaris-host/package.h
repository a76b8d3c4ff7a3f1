// The driver package: package.toml with the primary and secondary install entries, and the
// folder beside it that holds ADAPTER.CFG and MONITOR.CFG (docs/host.md).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelhost {

struct PackageEntry {
  std::string name;
  std::optional<std::string> mode;  // a mode-specific entry; none for a plain entry
};

struct Package {
  std::filesystem::path file;    // package.toml
  std::filesystem::path folder;  // its folder: the configuration files
  std::vector<PackageEntry> primary;
  std::vector<PackageEntry> secondary;
  // `default`: the mode the package recommends, the mode of one of its [[primary]]
  // entries; the mode list marks it when the hardware drives it.
  std::optional<std::string> defaultMode;
};

// Reads and checks a package file; on a fault returns nothing and puts one message
// "FILE:LINE: ..." into error.
std::optional<Package> LoadPackage(const std::filesystem::path& file, std::string& error);

}  // namespace kelhost
