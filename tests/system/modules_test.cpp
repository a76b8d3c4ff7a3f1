// LoadModule, QueryProcAddress, FreeModule and module resources, with TESTMOD.DLL (a
// module with an ordinal table and a string table) placed on the machine's drives.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/module_format.h"
#include "platform/os_services.h"
#include "system/os/modules.h"
#include "tests/system/standard_machine.h"

// The test program's own resources (test_host.rc): module 0.
extern "C" const unsigned char TvModuleResources[];
extern "C" const uint32_t TvModuleResourcesSize;

namespace system_test {
namespace {

namespace fs = std::filesystem;

// libpath is C:\LIB (StandardToml). The module lies there in lower case, as testmod.dll,
// and a second copy of it under another folder of drive D.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.MakeDir("drives/C/LIB");
    m_.MakeDir("drives/D/OTHER");
    fs::copy_file(TEST_MODULE_FILE, m_.Path("drives/C/LIB/testmod.dll"));
    fs::copy_file(TEST_MODULE_FILE, m_.Path("drives/D/OTHER/TESTMOD.DLL"));
    m_.Write("drives/C/LIB/BAD.DLL", "this is not a module");
    m_.Write("drives/C/HERE.DLL", "in the current directory only");
    Select(m_);
  }

  // Drops every load of a module (so that each test starts with nothing loaded).
  static void FreeAll(TvModule module) {
    while (FreeModule(module) == 0) {
    }
  }

  TestMachine m_ = StandardMachine();
};

TEST_F(Modules, OneModuleNameIsMappedOnceAndCountedPerLoad) {
  char failName[260] = "";
  TvModule bare = 0, lower = 0, withExtension = 0, byPath = 0, otherCopy = 0, host = 0;
  ASSERT_EQ(LoadModule(failName, sizeof failName, "TESTMOD", &bare), 0u) << failName;
  EXPECT_NE(bare, 0u);
  EXPECT_EQ(talven::ModuleName(bare), "TESTMOD");
  ASSERT_EQ(LoadModule(nullptr, 0, "testmod", &lower), 0u);
  ASSERT_EQ(LoadModule(nullptr, 0, "TestMod.Dll", &withExtension), 0u);
  ASSERT_EQ(LoadModule(nullptr, 0, "c:\\lib\\TESTMOD.DLL", &byPath), 0u);
  // Another file of the same module name is the same module: it is never mapped again.
  ASSERT_EQ(LoadModule(nullptr, 0, "D:\\OTHER\\TESTMOD.DLL", &otherCopy), 0u);
  ASSERT_EQ(talven::LoadModuleFromHostPath(TEST_MODULE_FILE, &host), 0u);
  EXPECT_EQ(lower, bare);
  EXPECT_EQ(withExtension, bare);
  EXPECT_EQ(byPath, bare);
  EXPECT_EQ(otherCopy, bare);
  EXPECT_EQ(host, bare);

  // Six loads: five frees leave it loaded, the sixth unloads it.
  void* procedure = nullptr;
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(FreeModule(bare), 0u);
  EXPECT_EQ(QueryProcAddress(bare, 1, nullptr, &procedure), 0u);
  ASSERT_EQ(FreeModule(bare), 0u);
  EXPECT_EQ(QueryProcAddress(bare, 1, nullptr, &procedure), TV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(FreeModule(bare), TV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(talven::ModuleName(bare), "");

  // Loaded again afterwards, it works again.
  TvModule again = 0;
  ASSERT_EQ(LoadModule(nullptr, 0, "TESTMOD", &again), 0u);
  ASSERT_EQ(QueryProcAddress(again, 2, nullptr, &procedure), 0u);
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(procedure)(), 102u);
  FreeAll(again);
}

TEST_F(Modules, ProceduresByOrdinalAndByName) {
  TvModule module = 0;
  ASSERT_EQ(LoadModule(nullptr, 0, "TESTMOD", &module), 0u);
  void* first = nullptr;
  void* byName = nullptr;
  ASSERT_EQ(QueryProcAddress(module, 1, nullptr, &first), 0u);
  ASSERT_EQ(QueryProcAddress(module, 0, "TestModuleFirst", &byName), 0u);
  EXPECT_EQ(first, byName);
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(first)(), 101u);
  void* p = nullptr;
  // Ordinal 3 names an export the module does not have; 4 is not in the table.
  EXPECT_EQ(QueryProcAddress(module, 3, nullptr, &p), TV_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(QueryProcAddress(module, 4, nullptr, &p), TV_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(QueryProcAddress(module, 0, "Missing", &p), TV_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(QueryProcAddress(module, 0, nullptr, &p), TV_ERROR_INVALID_PARAMETER);
  // Only the module's own exports: not what the libraries it depends on define.
  EXPECT_EQ(QueryProcAddress(module, 0, "malloc", &p), TV_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(QueryProcAddress(999, 1, nullptr, &p), TV_ERROR_INVALID_HANDLE);
  FreeAll(module);
}

TEST_F(Modules, ResourcesOfAModuleAndOfTheHostProgram) {
  TvModule module = 0;
  ASSERT_EQ(LoadModule(nullptr, 0, "TESTMOD", &module), 0u);
  void* data = nullptr;
  void* size = nullptr;
  ASSERT_EQ(QueryProcAddress(module, 0, TV_RESOURCES_SYMBOL, &data), 0u);
  ASSERT_EQ(QueryProcAddress(module, 0, TV_RESOURCES_SIZE_SYMBOL, &size), 0u);
  std::span<const uint8_t> resources = talven::ModuleResources(module);
  EXPECT_EQ(resources.data(), data);
  EXPECT_EQ(resources.size(), *static_cast<const uint32_t*>(size));
  EXPECT_GT(resources.size(), 0u);

  // Module 0: the resources in this test program's own symbol table, not the module's.
  std::span<const uint8_t> host = talven::ModuleResources(0);
  EXPECT_EQ(host.data(), TvModuleResources);
  EXPECT_EQ(host.size(), TvModuleResourcesSize);
  EXPECT_NE(host.data(), resources.data());
  FreeAll(module);
  EXPECT_TRUE(talven::ModuleResources(module).empty());
}

TEST_F(Modules, Failures) {
  char failName[260];
  TvModule module = 0;
  std::memset(failName, '#', sizeof failName);
  EXPECT_EQ(LoadModule(failName, sizeof failName, "NOSUCH", &module), TV_ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(failName, "NOSUCH");
  EXPECT_EQ(module, 0u);
  // A bare name is looked for along libpath only, not in the current directory.
  EXPECT_EQ(LoadModule(failName, sizeof failName, "HERE", &module), TV_ERROR_MOD_NOT_FOUND);
  // By path: the path's own error.
  EXPECT_EQ(LoadModule(failName, sizeof failName, "C:\\LIB\\NOSUCH.DLL", &module),
            TV_ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(failName, "C:\\LIB\\NOSUCH.DLL");
  EXPECT_EQ(LoadModule(failName, sizeof failName, "A:\\TESTMOD.DLL", &module), TV_ERROR_NOT_READY);
  // A file that is no module.
  EXPECT_EQ(LoadModule(failName, sizeof failName, "BAD", &module), TV_ERROR_BAD_FORMAT);
  EXPECT_EQ(LoadModule(nullptr, 0, "C:\\LIB\\BAD.DLL", &module), TV_ERROR_BAD_FORMAT);
  // The failure name is cut to its buffer.
  char small[5];
  EXPECT_EQ(LoadModule(small, sizeof small, "NOSUCHMODULE", &module), TV_ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(small, "NOSU");
  EXPECT_EQ(talven::LoadModuleFromHostPath(m_.Path("none.so"), &module), TV_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FreeModule(0), TV_ERROR_INVALID_HANDLE);
}

// Whether the module file is mapped in this process.
bool Mapped(const char* file) {
  void* library = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (!library)
    return false;
  ::dlclose(library);
  return true;
}

TEST_F(Modules, StaysMappedWhileAThreadOfItsOwnIsInItsCode) {
  TvModule module = 0;
  ASSERT_EQ(talven::LoadModuleFromHostPath(TEST_MODULE_FILE, &module), 0u);
  void* start = nullptr;
  ASSERT_EQ(QueryProcAddress(module, 0, "TestModuleStartLingeringThread", &start), 0u);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(reinterpret_cast<uint32_t (*)(int)>(start)(pipeFds[0]), 0u);

  // The host lets go of the module while the thread still waits inside it.
  FreeAll(module);
  EXPECT_TRUE(Mapped(TEST_MODULE_FILE));

  // The thread runs on in the module's code and leaves; then the module goes.
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Mapped(TEST_MODULE_FILE) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(Mapped(TEST_MODULE_FILE));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
}  // namespace system_test
