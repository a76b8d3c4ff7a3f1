/*
 * Builds a ready test machine from a set of options, applying each through the shared builder and
 * adding a session only if a script body is given.
 */
#include "tests/detect/detect_machine.h"

namespace detect_test {

TestMachine DetectMachine(const MachineOptions& options) {
  TestMachine machine("detect-machine");
  machine.SetBootDrive(options.bootDrive);
  machine.SetPath(options.path);
  for (char drive : options.drives)
    machine.AddDrive(drive);
  for (const auto& [drive, dir] : options.currentDirs)
    machine.SetCurrentDir(drive, dir);
  machine.UseVirtualClock(options.clockStart);
  machine.SetToml("ui", "frontend", "\"script\"");
  machine.WriteAnswers("");
  machine.SetToml("ui", "answers", "\"answers.txt\"");
  machine.SetToml("ui", "transcript", "\"transcript.txt\"");
  if (!options.sessionScript.empty()) {
    testsupport::SessionScript session;
    // These assignments come before the caller's lines, which can then use both variables; with
    // boot drive 'D', BOOT is read from $TALVEN_DRIVE_D.
    session.Run("MACHINE=\"$m\"\nBOOT=\"$TALVEN_DRIVE_" + std::string(1, options.bootDrive) + "\"");
    machine.UseSession(session.Run(options.sessionScript));
  }
  machine.SetFaults(options.faults);
  return machine;
}

}  // namespace detect_test
