// A copy of the sample machine whose DOS session is a script instead of DOSBox: it waits
// (at most 60 seconds) until the file GO.FLG appears on drive C:, then writes the mode data
// file that SVGA.EXE would write. The clock is virtual, so no real five seconds pass before
// the session starts. For the tests that drive the real host through a front end and decide
// themselves when the session ends.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

struct ScriptedSampleOptions {
  // The mode data file's lines, each "Graphics Mode: WxHxC." ending in CR LF.
  std::string modeData =
      "Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x256.\r\n"
      "Graphics Mode: 1024x768x256.\r\n";
  // The PATH begins with the diskette drive A: (which has no disk), and the command
  // interpreter is found along it: both threads then probe A: and show the hard-error box.
  bool pathOverDiskette = false;
};

// Makes the copy as DIR/NAME and returns its path.
std::filesystem::path ScriptedSample(const std::filesystem::path& dir, const std::string& name,
                                     const ScriptedSampleOptions& options = {});

}  // namespace testsupport
