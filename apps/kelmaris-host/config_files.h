// The package's configuration files, in kelmaris-host's own formats (docs/host.md):
// ADAPTER.CFG lists the display adapters, MONITOR.CFG the monitor types. Each reader gives
// the lines to choose from, or a host code and one clear message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelhost {

struct MonitorType {
  std::string name;
  std::string horizontal;  // kHz, "31.5" or "31.5-48.4"
  std::string vertical;    // Hz, likewise
};

template <typename Item>
struct ConfigFile {
  uint32_t code = 0;  // 0, or the host code of the fault (host_codes.h)
  std::string error;  // "FILE:LINE: ..." when code is not 0
  std::vector<Item> items;
};

// The file named fileName in the package folder, looked up without regard to case as DOS
// names are. fileName comes from the module: a plain file name, never a path.
std::filesystem::path FindConfigFile(const std::filesystem::path& folder,
                                     const std::string& fileName);

// ADAPTER.CFG: "adapter = TEXT" lines. The texts, packed with their NULs, must fit the
// module's 256-byte choice area.
ConfigFile<std::string> ReadAdapterFile(const std::filesystem::path& file);

// MONITOR.CFG: "monitor = NAME | HORIZONTAL | VERTICAL" lines.
ConfigFile<MonitorType> ReadMonitorFile(const std::filesystem::path& file);

}  // namespace kelhost
