/*
 * Builds a machine directory for tests and makes it the current machine on request. The
 * constructor uses the same MakeDir and WriteToml that tests can call later, and relative paths
 * are resolved against the directory the object owns. Select is a separate step, so files can be
 * put in place before the configuration is read.
 */
#include "test_machine.h"

#include <gtest/gtest.h>

#include "system/machine.h"

namespace system_test {

namespace fs = std::filesystem;

std::string StandardToml(const std::string& extra) {
  return "boot_drive = \"C\"\n"
         "path = 'C:\\TALVEN;D:\\TOOLS'\n"
         "libpath = 'C:\\LIB'\n"
         "[drives]\n"
         "A = \"no-medium\"\n"
         "C = \"drives/C\"\n"
         "D = \"drives/D\"\n"
         "[current_dirs]\n"
         "D = 'WORK'\n"
         "[clock]\n"
         "mode = \"virtual\"\n"
         "start = \"2026-03-04T05:06:07\"\n" +
         extra;
}

std::string StandardWith(const std::string& from, const std::string& to) {
  std::string toml = StandardToml();
  return toml.replace(toml.find(from), from.size(), to);
}

TestMachine::TestMachine(const std::string& toml) {
  MakeDir("drives/C");
  MakeDir("drives/D");
  WriteToml(toml);
}

void TestMachine::WriteToml(const std::string& toml) const {
  testsupport::WriteFile(Toml(), toml);
}

void TestMachine::MakeFile(const std::string& relative, const std::string& bytes) const {
  testsupport::WriteFile(Host(relative), bytes);
}

void TestMachine::MakeDir(const std::string& relative) const {
  fs::create_directories(Host(relative));
}

std::string TestMachine::Read(const std::string& relative) const {
  return testsupport::ReadFileOrMissing(Host(relative));
}

void TestMachine::Select() const {
  std::string error;
  // ASSERT_TRUE returns only from Select: the failure is recorded, but the calling test carries on
  // unless it checks for it.
  ASSERT_TRUE(talven::TrySelectMachine(Dir(), error)) << error;
}

}  // namespace system_test
