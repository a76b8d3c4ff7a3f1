// Modules: LoadModule, QueryProcAddress, FreeModule and the resources of a loaded module.
//
// Modules are shared objects loaded with dlopen(RTLD_NOW | RTLD_LOCAL): every symbol is
// bound at load (a module that cannot run fails to load, not later), and a module's
// symbols stay out of the process's global scope, so two modules never bind to each
// other's internals. The table below holds one entry per module name; a second load of the
// same name, from wherever, only counts.
//
// The table is the one record of which modules the process has loaded through these
// services, but a process can have a module mapped without them: the host may dlopen it
// itself, or link against it. Before a name is mapped from a file, the dynamic linker is
// asked whether an object of that module name is mapped already; such a module enters the
// table with a reference of its own (dlopen RTLD_NOLOAD), so it is never mapped a second
// time, and its last FreeModule drops only that reference, never the host's.
#include "system/os/modules.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/module_format.h"
#include "system/machine.h"
#include "system/os/dos_path.h"
#include "system/os/dos_text.h"
#include "system/os/handle_table.h"
#include "system/service_table.h"

namespace talven {

namespace fs = std::filesystem;

namespace {

struct LoadedModule {
  std::string name;  // module name, upper case
  fs::path file;     // the host file it was mapped from
  void* library = nullptr;
  uint32_t loads = 0;
};

// Module handles are derived from the module's name: a module is known by its name
// alone, so a handle that one process keeps in state shared with other processes names
// the same module in each of them. The handle is the 32-bit FNV-1a hash of the upper-case
// name, never 0 (0 is the host program). Should two names loaded in one process hash
// alike, the later one takes the next free number, which then holds in this process only.
class ModuleHandles {
 public:
  static TvModule HandleOf(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
      hash ^= c;
      hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
  }

  TvModule Add(std::shared_ptr<LoadedModule> module) {
    std::lock_guard lock(mutex_);
    TvModule handle = HandleOf(module->name);
    while (handle == 0 || slots_.count(handle))
      ++handle;
    slots_.emplace(handle, std::move(module));
    return handle;
  }

  std::shared_ptr<LoadedModule> Get(TvModule handle) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(handle);
    return it == slots_.end() ? nullptr : it->second;
  }

  std::shared_ptr<LoadedModule> Remove(TvModule handle) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(handle);
    if (it == slots_.end())
      return nullptr;
    std::shared_ptr<LoadedModule> module = std::move(it->second);
    slots_.erase(it);
    return module;
  }

  template <class Match>
  TvModule Find(Match match) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, module] : slots_) {
      if (match(*module))
        return handle;
    }
    return 0;
  }

 private:
  mutable std::mutex mutex_;
  std::map<TvModule, std::shared_ptr<LoadedModule>> slots_;
};

// The process's modules. One recursive lock covers a whole load, so that two threads
// loading one name map it once; it is recursive because a module's constructors, which
// dlopen runs, may load further modules.
struct ModuleTable {
  std::recursive_mutex mutex;
  ModuleHandles handles;
};

ModuleTable& Modules() {
  return Immortal<ModuleTable>();
}

// "KELMARIS.DLL" -> "KELMARIS": the name up to its last '.', upper case.
std::string ModuleNameOf(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  return UpperAscii(dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot));
}

// An object the dynamic linker has mapped: the name it was loaded by (a path, or the
// file name of a link-time dependency) and its SONAME, "" when it has none.
struct MappedObject {
  std::string loadName;
  std::string soname;
};

// The SONAME from an object's dynamic section. The dynamic linker relocates the address
// of the string table in place on most targets but not on all, so an address below the
// object's load address is taken as still unrelocated.
std::string SonameOf(const struct dl_phdr_info& info) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    if (info.dlpi_phdr[i].p_type != PT_DYNAMIC)
      continue;
    const auto* dynamic =
        reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
    ElfW(Addr) strtab = 0;
    ElfW(Addr) soname = 0;
    bool hasSoname = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
      if (d->d_tag == DT_STRTAB) {
        strtab = d->d_un.d_ptr;
      } else if (d->d_tag == DT_SONAME) {
        soname = d->d_un.d_val;
        hasSoname = true;
      }
    }
    if (!hasSoname || strtab == 0)
      return std::string();
    if (strtab < info.dlpi_addr)
      strtab += info.dlpi_addr;
    return std::string(reinterpret_cast<const char*>(strtab + soname));
  }
  return std::string();
}

// Every object mapped in the process but the program itself (the first, without a name)
// and objects that came from no file (the vDSO has a name but no path or SONAME of a
// module; dlopen refuses it below).
std::vector<MappedObject> MappedObjects() {
  std::vector<MappedObject> objects;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<MappedObject>*>(data)->push_back(
              MappedObject{info->dlpi_name, SonameOf(*info)});
        }
        return 0;
      },
      &objects);
  return objects;
}

std::string FileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A module of that name that the process has mapped outside this table, entered into the
// table with one load; 0 if there is none. The object list is taken first and the
// references after: dlopen must not run inside dl_iterate_phdr, which holds the dynamic
// linker's lock.
TvModule AdoptMapped(const std::string& name) {
  for (const MappedObject& object : MappedObjects()) {
    bool byFile = ModuleNameOf(FileNameOf(object.loadName)) == name;
    bool bySoname = !object.soname.empty() && ModuleNameOf(object.soname) == name;
    if (!byFile && !bySoname)
      continue;
    // The very name the linker knows the object by: dlopen matches it without a search
    // and, with RTLD_NOLOAD, only counts a reference to the mapping that is there.
    void* library = ::dlopen(object.loadName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library)
      continue;
    auto adopted = std::make_shared<LoadedModule>(LoadedModule{name, object.loadName, library, 1});
    return Modules().handles.Add(std::move(adopted));
  }
  return 0;
}

// The handle of a loaded module of that name, with one more load counted; 0 if none.
// Loaded means in the table, or mapped in the process by whatever means.
TvModule CountLoad(const std::string& name) {
  ModuleTable& table = Modules();
  TvModule handle = table.handles.Find([&](const LoadedModule& m) { return m.name == name; });
  if (handle) {
    ++table.handles.Get(handle)->loads;
    return handle;
  }
  return AdoptMapped(name);
}

TvResult MapModule(const fs::path& file, const std::string& name, TvModule* module) {
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // The file is there but is no module this process can run: say why, once.
    const char* why = ::dlerror();
    std::fprintf(stderr, "talven: cannot load module %s: %s\n", file.c_str(), why ? why : "");
    return TV_ERROR_BAD_FORMAT;
  }
  auto loaded = std::make_shared<LoadedModule>(LoadedModule{name, file, library, 1});
  *module = Modules().handles.Add(std::move(loaded));
  return TV_NO_ERROR;
}

// The host program itself, module 0.
void* MainProgram() {
  static void* program = ::dlopen(nullptr, RTLD_NOW);
  return program;
}

// symbol of that very object: dlsym also searches an object's dependencies (and, for the
// main program, the whole global scope), but a module's exports are its own.
void* OwnSymbol(void* library, const char* symbol) {
  if (!library)
    return nullptr;
  void* address = ::dlsym(library, symbol);
  if (!address)
    return nullptr;
  struct link_map* owner = nullptr;
  struct link_map* wanted = nullptr;
  Dl_info info;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      ::dlinfo(library, RTLD_DI_LINKMAP, &wanted) != 0 || owner != wanted) {
    return nullptr;
  }
  return address;
}

// The library of a handle (0: the host program), or null when the handle is not in use.
void* LibraryOf(TvModule module) {
  if (module == 0)
    return MainProgram();
  std::shared_ptr<LoadedModule> loaded = Modules().handles.Get(module);
  return loaded ? loaded->library : nullptr;
}

}  // namespace

std::span<const uint8_t> ModuleResources(TvModule module) {
  std::lock_guard lock(Modules().mutex);
  void* library = LibraryOf(module);
  const auto* data = static_cast<const uint8_t*>(OwnSymbol(library, TV_RESOURCES_SYMBOL));
  const auto* size = static_cast<const uint32_t*>(OwnSymbol(library, TV_RESOURCES_SIZE_SYMBOL));
  if (!data || !size)
    return {};
  return {data, *size};
}

TvResult LoadModuleFromHostPath(const fs::path& file, TvModule* module) {
  if (!module)
    return TV_ERROR_INVALID_PARAMETER;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return TV_ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(Modules().mutex);
  std::string name = ModuleNameOf(file.filename().string());
  if (TvModule loaded = CountLoad(name)) {
    *module = loaded;
    return TV_NO_ERROR;
  }
  return MapModule(fs::absolute(file, ec), name, module);
}

std::string ModuleName(TvModule module) {
  std::shared_ptr<LoadedModule> loaded = Modules().handles.Get(module);
  return loaded ? loaded->name : std::string();
}

}  // namespace talven

using namespace talven;

TvResult LoadModule(char* failName, uint32_t failNameLength, const char* nameOrPath,
                    TvModule* module) {
  if (auto fault = FaultFor(Service::LoadModule))
    return *fault;
  if (!nameOrPath || !module || (failNameLength > 0 && !failName)) {
    return TV_ERROR_INVALID_PARAMETER;
  }
  std::string_view text = CallerText(nameOrPath, kMaxDosPath);
  auto fail = [&](TvResult rc) {
    if (failNameLength > 0)
      CopyTruncated(text, failName, failNameLength);
    return rc;
  };
  const MachineConfig& machine = CurrentMachine();
  DosPathResolver resolver(machine);
  std::lock_guard lock(Modules().mutex);

  if (text.find_first_of(":\\/") != std::string_view::npos) {
    // A DOS path: that file, unless a module of its name is loaded already.
    HostPath file;
    if (TvResult rc = resolver.Resolve(text, PathUse::Existing, file))
      return fail(rc);
    if (file.isDirectory)
      return fail(TV_ERROR_ACCESS_DENIED);
    std::string name = ModuleNameOf(file.host.filename().string());
    if (TvModule loaded = CountLoad(name)) {
      *module = loaded;
      return TV_NO_ERROR;
    }
    if (TvResult rc = MapModule(file.host, name, module))
      return fail(rc);
    return TV_NO_ERROR;
  }

  // A bare name: a loaded module of that name, else NAME.DLL along libpath.
  if (TvResult rc = CheckDosName(text))
    return fail(rc);
  std::string name = ModuleNameOf(text);
  if (TvModule loaded = CountLoad(name)) {
    *module = loaded;
    return TV_NO_ERROR;
  }
  std::string fileName(text);
  if (fileName.find('.') == std::string::npos)
    fileName += ".DLL";
  std::string_view dirs = machine.libpath;
  while (!dirs.empty()) {
    size_t end = dirs.find(';');
    std::string_view dir = dirs.substr(0, end);
    dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
    if (dir.empty())
      continue;
    std::string candidate(dir);
    if (candidate.back() != '\\' && candidate.back() != '/' && candidate.back() != ':') {
      candidate += '\\';
    }
    candidate += fileName;
    HostPath file;
    if (resolver.Resolve(candidate, PathUse::Existing, file) != TV_NO_ERROR || file.isDirectory) {
      continue;  // not in this directory (or the directory cannot be read): the next one
    }
    if (TvResult rc = MapModule(file.host, name, module))
      return fail(rc);
    return TV_NO_ERROR;
  }
  return fail(TV_ERROR_MOD_NOT_FOUND);
}

TvResult QueryProcAddress(TvModule module, uint32_t ordinal, const char* name, void** procedure) {
  if (auto fault = FaultFor(Service::QueryProcAddress))
    return *fault;
  if (!procedure)
    return TV_ERROR_INVALID_PARAMETER;
  std::lock_guard lock(Modules().mutex);
  void* library = LibraryOf(module);
  if (!library)
    return TV_ERROR_INVALID_HANDLE;
  if (!name) {
    // By ordinal: the module's table names the export.
    if (ordinal == 0)
      return TV_ERROR_INVALID_PARAMETER;
    const auto* table =
        static_cast<const TvOrdinalEntry*>(OwnSymbol(library, TV_ORDINAL_TABLE_SYMBOL));
    if (!table)
      return TV_ERROR_PROC_NOT_FOUND;
    // A table is ended by ordinal 0; the bound only guards against a table without end.
    for (uint32_t i = 0; i < 65536 && table[i].ordinal != 0; ++i) {
      if (table[i].ordinal == ordinal) {
        name = table[i].name;
        break;
      }
    }
    if (!name)
      return TV_ERROR_PROC_NOT_FOUND;
  }
  void* address = OwnSymbol(library, name);
  if (!address)
    return TV_ERROR_PROC_NOT_FOUND;
  *procedure = address;
  return TV_NO_ERROR;
}

TvResult FreeModule(TvModule module) {
  if (auto fault = FaultFor(Service::FreeModule))
    return *fault;
  ModuleTable& table = Modules();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<LoadedModule> loaded = table.handles.Get(module);
  if (!loaded)
    return TV_ERROR_INVALID_HANDLE;
  if (--loaded->loads == 0) {
    table.handles.Remove(module);
    ::dlclose(loaded->library);
  }
  return TV_NO_ERROR;
}
