// Files for the tests: a temporary directory (mkdtemp) that is removed with everything in it
// when the test is done, and the reading and writing of whole files.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  // The directory is made under the system's temporary folder as PREFIX-XXXXXX, so that a
  // test's leftovers (should it be killed) show whose they are.
  explicit TempDir(const std::string& prefix = "kelmaris-host");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes a file (its folders made) and returns its path.
  std::filesystem::path Write(const std::filesystem::path& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Creates or replaces file with bytes, making its folders.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// A file's bytes; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// A file's bytes; "<missing>" when there is no regular file, so that a test can tell a
// missing file from an empty one.
std::string ReadFileOrMissing(const std::filesystem::path& file);

// The host path below folder of a relative DOS path such as "TALVEN\HELP\X.HLP": its names,
// separated by backslashes, as they are written (empty names, as in "\TALVEN", are skipped).
std::filesystem::path DosPathBelow(std::filesystem::path folder, const std::string& dosPath);

}  // namespace testsupport
