#include "tests/windowing/test_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "system/machine.h"
#include "system/ui/frontend.h"

namespace windowing_test {

namespace fs = std::filesystem;

namespace {

void WriteHostFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

TestMachine::TestMachine() {
  std::string pattern = (fs::temp_directory_path() / "windowing-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  fs::create_directories(directory_ / "drives" / "C");
  WriteHostFile(directory_ / "machine.toml",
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
  talven::SelectMachine(directory_);
}

TestMachine::~TestMachine() {
  std::error_code ec;
  fs::remove_all(directory_, ec);
}

void TestMachine::WriteOnC(const std::string& relative, const std::string& bytes) const {
  fs::path file = directory_ / "drives" / "C";
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '\\'))
    file /= part;
  WriteHostFile(file, bytes);
}

void TestMachine::UseAnswers(const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  WriteHostFile(directory_ / "answers.txt", text);
  fs::remove(directory_ / "transcript.txt");
  std::string error;
  talven::ui::FrontEndOptions options{"script", directory_ / "answers.txt",
                                      directory_ / "transcript.txt"};
  ASSERT_TRUE(talven::ui::ConfigureFrontEnd(options, error)) << error;
}

std::vector<std::string> TestMachine::TranscriptLines() const {
  std::ifstream in(directory_ / "transcript.txt");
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
