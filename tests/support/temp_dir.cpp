/*
 * Gives tests a scratch directory tied to an object's life, and free functions that read and write
 * whole files in binary, so that CR LF passes unchanged.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp fills in the X's in place, so it needs a writable string, and the real name is known
  // only afterwards.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::Write(const fs::path& relative, const std::string& text) const {
  const fs::path file = path_ / relative;
  WriteFile(file, text);
  return file;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileOrMissing(const fs::path& file) {
  if (!fs::is_regular_file(file))
    return "<missing>";
  return ReadFile(file);
}

fs::path DosPathBelow(fs::path folder, const std::string& dosPath) {
  std::istringstream names(dosPath);
  // "\TALVEN\X" splits into "", "TALVEN" and "X".
  for (std::string name; std::getline(names, name, '\\');) {
    if (!name.empty())
      folder /= name;
  }
  return folder;
}

}  // namespace testsupport
