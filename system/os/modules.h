// Loaded modules of this process, beyond the LoadModule/QueryProcAddress/FreeModule
// services of platform/os_services.h.
//
// A module's identity is its module name, the file name without extension, compared
// without regard to case: "KELMARIS", "kelmaris.dll" and "C:\TALVEN\KELMARIS.DLL" all name
// one module, which is mapped (dlopen) once and counted once per load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/os_services.h"

namespace talven {

// The compiled resources of a loaded module (its exported TvModuleResources of
// TvModuleResourcesSize bytes); module 0 is the host program, whose executable carries
// them in its own symbol table. Empty when the module has none or the handle is not in
// use. Valid while the module stays loaded.
[[gnu::visibility("default")]] std::span<const uint8_t> ModuleResources(TvModule module);

// Loads a module from a host file, for hosts and tests that load bin/KELMARIS.DLL: the
// same identity and counting as LoadModule. TV_ERROR_FILE_NOT_FOUND when there is no such
// file, TV_ERROR_BAD_FORMAT when it cannot be loaded.
[[gnu::visibility("default")]] TvResult LoadModuleFromHostPath(const std::filesystem::path& file,
                                                               TvModule* module);

// The module name ("KELMARIS") of a loaded module, "" when the handle is not in use.
[[gnu::visibility("default")]] std::string ModuleName(TvModule module);

}  // namespace talven
