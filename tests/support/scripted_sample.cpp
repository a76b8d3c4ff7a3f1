/*
 * Turns a copy of the sample into a machine whose session ends when the test says so; the sample
 * must be copied first, since the later steps edit the copy's settings.
 */
#include "tests/support/scripted_sample.h"

#include "tests/support/machine_toml.h"
#include "tests/support/test_machine.h"

namespace fs = std::filesystem;

namespace testsupport {

fs::path ScriptedSample(const fs::path& dir, const std::string& name,
                        const ScriptedSampleOptions& options) {
  TestMachine copy = TestMachine::At(dir / name);
  copy.CopySample();
  SessionScript session;
  // 600 rounds of 0.1 seconds make the 60 seconds; the mode data is written even when the flag
  // never came.
  session.Run(
      "i=0\n"
      "while [ ! -e \"$TALVEN_DRIVE_C/GO.FLG\" ] && [ $i -lt 600 ]; do sleep 0.1; "
      "i=$((i+1)); done");
  copy.UseSession(session.WriteModeData(options.modeData));
  copy.UseVirtualClock("");
  if (options.pathOverDiskette) {
    copy.SetPath("A:\\;C:\\TALVEN;C:\\UTIL");
    fs::rename(copy.OnC("TALVEN/MDOS/COMMAND.COM"), copy.OnC("UTIL/COMMAND.COM"));
  }
  return copy.Dir();
}

}  // namespace testsupport
