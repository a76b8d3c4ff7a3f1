// The module's own reader on the mode data file that SVGA.EXE leaves in DOSBox.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detect/mode_data.h"
#include "dosbox_machine.h"
#include "host/module_state.h"
#include "modes/mode_table.h"
#include "modes/mode_text.h"

namespace {

using dosbox_test::DosboxMachine;
using dosbox_test::MachineOptions;

// The mode texts of the file's lines: what stands between "Graphics Mode: " and ".".
std::vector<std::string> ModeTexts(const std::string& file) {
  std::vector<std::string> texts;
  const std::string prefix = "Graphics Mode: ";
  size_t start = 0;
  while ((start = file.find(prefix, start)) != std::string::npos) {
    // For "Graphics Mode: 640x480x256." at offset 0, start becomes 15 and the full stop is found
    // at 26, so the 11 characters "640x480x256" are taken.
    start += prefix.size();
    size_t end = file.find('.', start);
    texts.push_back(file.substr(start, end - start));
    // With no full stop left, end is npos: the rest of the file becomes the last text, and the
    // next find from npos ends the loop.
    start = end;
  }
  return texts;
}

TEST(ModeDataFromSvgaTool, ModuleReadsEveryModeTheToolWrote) {
  dosbox_test::MakeHeadless();
  MachineOptions options;
  options.bootDrive = 'D';  // the reader patches the boot drive into its path
  options.drives = {{'C', "C"}, {'D', "D"}};
  DosboxMachine machine(options);
  machine.InstallDosProgram("SVGA.EXE", "D:\\TALVEN\\SVGA.EXE");
  machine.WriteOnDrive("D:\\TALVEN\\SVGATMP.BAT", "D:\\TALVEN\\SVGA.EXE ON INIT");
  dosbox_test::SessionOutcome outcome = machine.Run("D:\\TALVEN\\SVGATMP.BAT");
  ASSERT_EQ(outcome.start, 0u);
  ASSERT_EQ(outcome.result, 0);
  std::vector<std::string> written = ModeTexts(machine.ReadOnDrive("D:\\TALVEN\\SVGADATA.PMI"));
  // A missing file reads as "<missing>", which holds no prefix, so it stops the test here too.
  ASSERT_FALSE(written.empty());

  talven::SelectMachine(machine.Dir());
  InitModuleState(State);
  std::vector<ModeRecord> table(MODE_TABLE_RECORDS);
  // A count no real list is expected to have, so a reader that leaves it unset fails the
  // comparison below.
  uint32_t count = 999;
  ASSERT_EQ(ReadModeDataFile(table.data(), &count), 0u);
  // Fatal on a mismatch, because the loop indexes written by count and would run past its end.
  ASSERT_EQ(count, written.size());
  bool xga256 = false;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(table[i].modeText, written[i].c_str());
    ModeSpec spec;
    ParseModeSpec(table[i].modeText, &spec);
    xga256 = xga256 || (spec.width == 1024 && spec.height == 768 && spec.colors == 256);
  }
  EXPECT_TRUE(xga256) << "1024x768x256 among the records";
}

}  // namespace
