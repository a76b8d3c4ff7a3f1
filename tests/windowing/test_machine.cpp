/*
 * Sets up a temporary machine on disk and points the engine and its script front end at it. The
 * constructor writes the drive folder and the configuration, then selects the machine; a test next
 * calls UseAnswers, runs its dialogs and reads the result with TranscriptLines. All calls work on
 * files in the one temporary directory, so state left by one test is there for the next.
 */
#include "tests/windowing/test_machine.h"

#include <gtest/gtest.h>

#include <fstream>

#include "system/machine.h"
#include "system/ui/frontend.h"

namespace windowing_test {

namespace fs = std::filesystem;

using testsupport::WriteFile;

TestMachine::TestMachine() {
  fs::create_directories(Directory() / "drives" / "C");
  WriteFile(Directory() / "machine.toml",
            "boot_drive = \"C\"\n"
            "[drives]\n"
            "A = \"no-medium\"\n"
            "C = \"drives/C\"\n"
            "[screen]\n"
            "width = 1024\n"
            "height = 768\n"
            "[clock]\n"
            "mode = \"virtual\"\n"
            "start = \"2026-03-07T14:05:09\"\n"
            "[ui]\n"
            "frontend = \"script\"\n");
  // Comes last, when the drive folder and machine.toml are both in place.
  talven::SelectMachine(Directory());
}

void TestMachine::WriteOnC(const std::string& relative, const std::string& bytes) const {
  WriteFile(testsupport::DosPathBelow(Directory() / "drives" / "C", relative), bytes);
}

void TestMachine::UseAnswers(const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  WriteFile(Directory() / "answers.txt", text);
  // Drops the transcript of an earlier run, so its lines cannot be taken for new ones; removing a
  // file that does not exist is no error.
  fs::remove(Directory() / "transcript.txt");
  std::string error;
  talven::ui::FrontEndOptions options{"script", Directory() / "answers.txt",
                                      Directory() / "transcript.txt"};
  // A failed ASSERT leaves only this function: the failure is recorded, but the calling test goes
  // on.
  ASSERT_TRUE(talven::ui::ConfigureFrontEnd(options, error)) << error;
}

// Gives an empty list if no transcript has been written yet, since the stream then fails at once.
std::vector<std::string> TestMachine::TranscriptLines() const {
  std::ifstream in(Directory() / "transcript.txt");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

TestMachine& Machine() {
  static TestMachine machine;
  return machine;
}

}  // namespace windowing_test
