/*
 * Loads the module from a host file and finds its entry points by ordinal. A handle of 0 stands
 * for no load, so the destructor frees the module just when the constructor's load succeeded. A
 * pointer from EntryPoint belongs to that load and must not be called once the LoadedModule is
 * gone.
 */
#include "apps/kelmaris-host/loaded_module.h"

#include <system_error>

#include "platform/os_services.h"
#include "system/os/modules.h"

namespace kelhost {

LoadedModule::LoadedModule(const std::filesystem::path& file) {
  loadResult_ = talven::LoadModuleFromHostPath(file, &module_);
  if (loadResult_ != 0)
    module_ = 0;
}

LoadedModule::~LoadedModule() {
  if (module_ != 0)
    FreeModule(module_);
}

KelmarisEntryPointFn LoadedModule::EntryPoint(uint32_t ordinal, uint32_t& rc) const {
  void* procedure = nullptr;
  rc = QueryProcAddress(module_, ordinal, nullptr, &procedure);
  if (rc != 0)
    return nullptr;
  return reinterpret_cast<KelmarisEntryPointFn>(procedure);
}

// If the link cannot be read, the folder becomes ".", and the module is looked for in the current
// directory.
std::filesystem::path ModuleBesideExecutable() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "KELMARIS.DLL";
}

std::string EntryPointName(uint32_t ordinal) {
  switch (ordinal) {
    case KELMARIS_ORDINAL_DEFAULT_PRIMARY:
      return "DEFAULT_PRIMARY";
    case KELMARIS_ORDINAL_SELECTED_PRIMARY:
      return "SELECTED_PRIMARY";
    case KELMARIS_ORDINAL_DEFAULT_SECONDARY:
      return "DEFAULT_SECONDARY";
    case KELMARIS_ORDINAL_SELECTED_SECONDARY:
      return "SELECTED_SECONDARY";
    default:
      return "ordinal " + std::to_string(ordinal);
  }
}

}  // namespace kelhost
