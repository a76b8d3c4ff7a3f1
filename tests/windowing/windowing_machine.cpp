/*
 * Builds the shared test machine at its first use, selects it for the engine, and on request
 * restarts the script front end with new answers and no old transcript.
 */
#include "tests/windowing/windowing_machine.h"

#include <gtest/gtest.h>

#include "system/machine.h"
#include "system/ui/frontend.h"

namespace windowing_test {

namespace fs = std::filesystem;

namespace {

testsupport::TestMachine MakeMachine() {
  testsupport::TestMachine machine("windowing");
  machine.SetBootDrive('C');
  machine.AddDriveWithoutMedium('A');
  machine.AddDrive('C');
  // Values go in as TOML source text: numbers stand bare, while a string such as the front end's
  // name brings its own quotes.
  machine.SetToml("screen", "width", "1024");
  machine.SetToml("screen", "height", "768");
  machine.UseVirtualClock();
  machine.SetToml("ui", "frontend", "\"script\"");
  talven::SelectMachine(machine.Dir());
  return machine;
}

}  // namespace

testsupport::TestMachine& Machine() {
  static testsupport::TestMachine machine = MakeMachine();
  return machine;
}

void UseAnswers(const std::vector<std::string>& lines) {
  // Machine() is called first, so the machine is made and selected before the front end is
  // configured.
  const fs::path answers = Machine().WriteAnswerLines(lines);
  fs::remove(Machine().Path("transcript.txt"));
  std::string error;
  talven::ui::FrontEndOptions options{"script", answers, Machine().Path("transcript.txt")};
  ASSERT_TRUE(talven::ui::ConfigureFrontEnd(options, error)) << error;
}

}  // namespace windowing_test
