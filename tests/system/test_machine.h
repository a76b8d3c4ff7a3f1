// A throw-away machine directory for the service tests: mkdtemp, a machine.toml, drive
// folders, and helpers to put files into it. Removed with the object.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace system_test {

// The machine.toml most tests use (12 lines): drives C and D with media, A without one,
// D's current directory WORK, a virtual clock. extra is appended (further tables such as
// [session] or [faults]).
std::string StandardToml(const std::string& extra = "");

// StandardToml() with one piece of text replaced.
std::string StandardWith(const std::string& from, const std::string& to);

class TestMachine {
 public:
  // Creates drives/C and drives/D and writes machine.toml (StandardToml by default).
  explicit TestMachine(const std::string& toml = StandardToml());

  const std::filesystem::path& Dir() const { return dir_.Path(); }
  std::filesystem::path Toml() const { return Dir() / "machine.toml"; }
  // A path relative to the machine directory ("drives/C/TALVEN").
  std::filesystem::path Host(const std::string& relative) const { return Dir() / relative; }

  void WriteToml(const std::string& toml) const;
  void MakeFile(const std::string& relative, const std::string& bytes = "x") const;
  void MakeDir(const std::string& relative) const;
  std::string Read(const std::string& relative) const;  // "<missing>" when absent

  // Makes this the process's machine; fails the test when the machine cannot be read.
  void Select() const;

 private:
  testsupport::TempDir dir_{"system-test"};
};

}  // namespace system_test
