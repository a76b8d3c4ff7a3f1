// A throw-away machine for the windowing tests: a temporary directory with a machine.toml
// (virtual clock, a 1024 x 768 screen), drive C: with a medium and drive A: without one,
// and the helpers the tests use to drive the script front end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace windowing_test {

class TestMachine {
 public:
  TestMachine();

  const std::filesystem::path& Directory() const { return directory_.Path(); }
  // Writes a file on drive C: at a path like "TALVEN\\HELP\\X.HLP" (folders made).
  void WriteOnC(const std::string& relative, const std::string& bytes) const;

  // Makes the script front end read these answers (one per line) and write a fresh,
  // empty transcript.
  void UseAnswers(const std::vector<std::string>& lines) const;
  std::vector<std::string> TranscriptLines() const;

 private:
  testsupport::TempDir directory_{"windowing"};
};

// The machine of this test program, made and selected at its first use.
TestMachine& Machine();

}  // namespace windowing_test
