// KELMARIS.DLL as the host holds it: loaded through the system from the host's own bin/
// folder, its entry points asked for by ordinal, and one load dropped when the host is
// done with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "kelmaris/kelmaris.h"
#include "platform/os_services.h"

namespace kelhost {

class LoadedModule {
 public:
  // rc is 0 when the module was loaded; else the system's code.
  explicit LoadedModule(const std::filesystem::path& file);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  uint32_t LoadResult() const { return loadResult_; }
  TvModule Handle() const { return module_; }

  // The entry point of ordinal 1 to 4, or none with the system's code in rc.
  KelmarisEntryPointFn EntryPoint(uint32_t ordinal, uint32_t& rc) const;

 private:
  TvModule module_ = 0;
  uint32_t loadResult_ = 0;
};

// bin/KELMARIS.DLL beside the running executable.
std::filesystem::path ModuleBesideExecutable();

// Name of the entry point of an ordinal ("DEFAULT_PRIMARY").
std::string EntryPointName(uint32_t ordinal);

}  // namespace kelhost
