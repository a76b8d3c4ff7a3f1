// The host's end-to-end tests' machine: a copy of the sample machine with the virtual clock,
// the answers a test gives, and the stand-in DOS session of the command backend.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_machine.h"

namespace hosttest {

inline const std::filesystem::path kHost = KELMARIS_HOST_PATH;
inline const std::filesystem::path kSample =
    std::filesystem::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";

// The sample's lists as the package gives them.
inline std::string SamplePrimaryLines() {
  std::string lines = "SVGA\t\n";
  for (const char* size : {"640x480", "800x600", "1024x768", "1280x1024"}) {
    for (const char* colours : {"16", "256", "65536", "16777216"}) {
      lines += std::string(size) + " " + colours + " colours\t" + size + "x" + colours + "\n";
    }
  }
  return lines + "SVGA display fonts\t\nSVGA display utilities\t\n";
}

// The output of an install of 1024x768x256 on the sample.
inline const std::string kInstalled1024x768x256 =
    "result 0\nprimary:\n"
    "CSVGA1024x768 256 colours\t\n"
    "1024x768 256 colours\t1024x768x256\n"
    "SVGA display fonts\t\nSVGA display utilities\t\n"
    "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";

// A copy of the sample machine whose clock is virtual, with the answers the test gives
// (a test machine of tests/support/test_machine.h).
class SampleCopy : public testsupport::TestMachine {
 public:
  explicit SampleCopy(const std::string& answers) : TestMachine("kelmaris-host") {
    CopySample();
    UseVirtualClock();
    WriteAnswers(answers, "test-answers.txt");
  }
  std::filesystem::path Package(const std::string& name) const { return Path("package") / name; }

  // kelmaris-host on this machine with the test's answers file.
  testsupport::ChildResult Run(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--machine", Dir().string(), "--answers",
                                    Path("test-answers.txt").string()};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunChild(kHost, all);
  }
  // The same without an answers file, as a script or a service runs it: no terminal
  // (stdin from /dev/null, stdout a pipe) and no display.
  testsupport::ChildResult RunUnattended(std::vector<std::string> args, int seconds = 120) const {
    std::vector<std::string> all = {"--machine", Dir().string()};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunChild(kHost, all, seconds, {"DISPLAY=", "WAYLAND_DISPLAY="});
  }
};

// The stand-in DOS session of the command backend: writes the mode data file with the
// given lines (as SVGA.EXE would) on drive drive, and ends with result code rc.
inline void UseCommandSession(const SampleCopy& machine, const std::string& modes, int rc = 0,
                              char drive = 'C') {
  testsupport::SessionScript session;
  machine.UseSession(session.WriteModeData(modes, drive).EndWith(rc));
}

// The last line of a program's stderr, without its line end.
inline std::string LastLine(const std::string& text) {
  std::string body = text;
  if (!body.empty() && body.back() == '\n')
    body.pop_back();
  return body.substr(body.rfind('\n') + 1);
}

}  // namespace hosttest
