// Modules that the process has mapped without LoadModule: the host's own dlopen of a
// module file, under the module's name, in another letter case, or under another file
// name that carries the module's SONAME. LoadModule finds such a module by its name,
// never maps it a second time, and its FreeModule drops only the loads it counted.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/os_services.h"
#include "system/os/modules.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

namespace fs = std::filesystem;

// How many copies of this file the process has mapped: mappings of its first page.
int MappingsOf(const fs::path& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  const std::string wanted = fs::canonical(file).string();
  while (std::getline(maps, line)) {
    // The path is the last field; only mappings with offset 0 start a new copy.
    size_t slash = line.find('/');
    if (slash == std::string::npos || line.compare(slash, std::string::npos, wanted) != 0)
      continue;
    char range[64], perms[8];
    unsigned long long offset = 0;
    if (std::sscanf(line.c_str(), "%63s %7s %llx", range, perms, &offset) == 3 && offset == 0)
      ++count;
  }
  return count;
}

bool Mapped(const fs::path& file) {
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library)
    return false;
  ::dlclose(library);
  return true;
}

// libpath C:\LIB holds a copy of the module: a LoadModule that did not know the host's
// mapping would map that copy a second time.
class HostMappedModules : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.MakeDir("drives/C/LIB");
    m_.MakeDir("host");
    fs::copy_file(TEST_MODULE_FILE, m_.Path("drives/C/LIB/TESTMOD.DLL"));
    Select(m_);
  }

  // The host's own copy of the module, outside the machine's drives, opened by the host
  // itself with dlopen.
  void* HostOpens(const std::string& fileName, fs::path* file) {
    *file = m_.Path("host/" + fileName);
    fs::copy_file(TEST_MODULE_FILE, *file);
    void* library = ::dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << ::dlerror();
    return library;
  }

  TestMachine m_ = StandardMachine();
};

struct HostFile {
  const char* fileName;  // the host's own copy, outside the machine's drives
  const char* why;
};

std::ostream& operator<<(std::ostream& out, const HostFile& file) {
  return out << file.fileName;
}

class HostMappedByName : public HostMappedModules,
                         public ::testing::WithParamInterface<HostFile> {};

TEST_P(HostMappedByName, IsFoundNotMappedAgainAndLeftToTheHost) {
  fs::path file;
  void* host = HostOpens(GetParam().fileName, &file);
  ASSERT_NE(host, nullptr);
  void* hostFirst = ::dlsym(host, "TestModuleFirst");
  ASSERT_NE(hostFirst, nullptr);

  // By bare name, and by a path whose module name is loaded: the host's mapping.
  TvModule bare = 0, byPath = 0;
  ASSERT_EQ(LoadModule(nullptr, 0, "TESTMOD", &bare), 0u);
  ASSERT_EQ(LoadModule(nullptr, 0, "C:\\LIB\\TESTMOD.DLL", &byPath), 0u);
  EXPECT_EQ(byPath, bare);
  void* first = nullptr;
  ASSERT_EQ(QueryProcAddress(bare, 1, nullptr, &first), 0u);
  EXPECT_EQ(first, hostFirst) << GetParam().why;
  EXPECT_EQ(talven::ModuleResources(bare).data(), ::dlsym(host, "TvModuleResources"));
  EXPECT_FALSE(Mapped(m_.Path("drives/C/LIB/TESTMOD.DLL")));
  EXPECT_EQ(MappingsOf(file), 1);

  // Both loads dropped: the module stays, the host still has it.
  ASSERT_EQ(FreeModule(bare), 0u);
  ASSERT_EQ(FreeModule(bare), 0u);
  EXPECT_EQ(FreeModule(bare), TV_ERROR_INVALID_HANDLE);
  EXPECT_TRUE(Mapped(file));
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(hostFirst)(), 101u);

  // The host lets go too: nothing holds it any more.
  ASSERT_EQ(::dlclose(host), 0);
  EXPECT_FALSE(Mapped(file));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostMappedByName,
    ::testing::Values(HostFile{"TESTMOD.DLL", "the module's own file name"},
                      HostFile{"testmod.dll", "the file name in another letter case"},
                      HostFile{"plugin-copy.so", "another file name: found by its SONAME"}),
    [](const ::testing::TestParamInfo<HostFile>& info) {
      std::string name;
      for (char c : std::string(info.param.fileName))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(HostMappedModules, TheHostLettingGoFirstLeavesTheCountedLoadsWorking) {
  fs::path file;
  void* host = HostOpens("TESTMOD.DLL", &file);
  ASSERT_NE(host, nullptr);
  TvModule module = 0;
  ASSERT_EQ(LoadModule(nullptr, 0, "TESTMOD", &module), 0u);
  ASSERT_EQ(::dlclose(host), 0);

  // The load counted holds a reference of its own.
  void* second = nullptr;
  ASSERT_EQ(QueryProcAddress(module, 2, nullptr, &second), 0u);
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(second)(), 102u);
  EXPECT_TRUE(Mapped(file));
  ASSERT_EQ(FreeModule(module), 0u);
  EXPECT_FALSE(Mapped(file));
}

TEST_F(HostMappedModules, AnotherModuleNameIsNotTaken) {
  // The host's mapping of TESTMOD is no module OTHER; OTHER is looked for along libpath.
  fs::path file;
  void* host = HostOpens("TESTMOD.DLL", &file);
  ASSERT_NE(host, nullptr);
  TvModule module = 0;
  EXPECT_EQ(LoadModule(nullptr, 0, "OTHER", &module), TV_ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadModule(nullptr, 0, "TESTMO", &module), TV_ERROR_MOD_NOT_FOUND);
  ASSERT_EQ(::dlclose(host), 0);
}

TEST_F(HostMappedModules, ALinkTimeDependencyIsFoundByItsName) {
  // This test program links libtalven.so: module LIBTALVEN is mapped before any load.
  TvModule module = 0;
  ASSERT_EQ(LoadModule(nullptr, 0, "LIBTALVEN", &module), 0u);
  void* procedure = nullptr;
  ASSERT_EQ(QueryProcAddress(module, 0, "LoadModule", &procedure), 0u);
  EXPECT_EQ(procedure, ::dlsym(RTLD_DEFAULT, "LoadModule"));
  ASSERT_EQ(FreeModule(module), 0u);
  EXPECT_EQ(FreeModule(module), TV_ERROR_INVALID_HANDLE);
  // Still there, for the program that linked it.
  EXPECT_EQ(LoadModule(nullptr, 0, "libtalven.so", &module), 0u);
  EXPECT_EQ(FreeModule(module), 0u);
}

}  // namespace
}  // namespace system_test
