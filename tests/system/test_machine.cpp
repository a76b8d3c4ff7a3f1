#include "test_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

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
  std::string pattern = (fs::temp_directory_path() / "system-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  MakeDir("drives/C");
  MakeDir("drives/D");
  WriteToml(toml);
}

TestMachine::~TestMachine() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void TestMachine::WriteToml(const std::string& toml) const {
  std::ofstream(Toml(), std::ios::binary) << toml;
}

void TestMachine::MakeFile(const std::string& relative, const std::string& bytes) const {
  fs::create_directories(Host(relative).parent_path());
  std::ofstream(Host(relative), std::ios::binary) << bytes;
}

void TestMachine::MakeDir(const std::string& relative) const {
  fs::create_directories(Host(relative));
}

std::string TestMachine::Read(const std::string& relative) const {
  if (!fs::is_regular_file(Host(relative)))
    return "<missing>";
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void TestMachine::Select() const {
  std::string error;
  ASSERT_TRUE(talven::TrySelectMachine(dir_, error)) << error;
}

}  // namespace system_test
