/*
 * Supplies the common machine for tests: a fixed configuration text, a way to vary it, and a
 * builder that creates the drive folders the text refers to before writing it.
 */
#include "tests/system/standard_machine.h"

namespace system_test {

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
  // Only the first occurrence is replaced. A from that does not occur makes replace throw
  // std::out_of_range, so a mistyped piece cannot pass unnoticed.
  return toml.replace(toml.find(from), from.size(), to);
}

TestMachine StandardMachine(const std::string& toml) {
  TestMachine machine("system-test");
  machine.MakeDir("drives/C");
  machine.MakeDir("drives/D");
  machine.WriteToml(toml);
  return machine;
}

}  // namespace system_test
