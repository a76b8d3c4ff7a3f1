// How long the graphical front end takes to put the first window on the screen, beside the
// script front end's start on the same demo: kelmaris-host demo, timed from its start until
// dialog 317 is up (gui: drawn on a private X server; script: its transcript line). The two
// runs alternate, so that both see the same machine load. The difference is what the
// graphical front end costs at start-up: loading its object and the toolkit, starting the
// toolkit's thread and drawing the first window.
//
//   bench_gui_startup [ROUNDS]      (default 15)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gui/x_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path DemoMachine(const fs::path& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("kelmaris-demo-"))
      return e.path();
  }
  return {};
}

// Milliseconds from the start of the demo until dialog 317 is up; -1 when it never is. The
// dialog is then cancelled (Esc; the script's answers close it), so that the run ends
// without a detection.
double TimeToFirstWindow(const std::string& frontEnd, const gui_test::XServer& x,
                         const fs::path& dir) {
  const std::string& display = x.Display();
  fs::remove_all(dir);
  fs::create_directories(dir / "report");
  const fs::path report = dir / "report" / "windows.txt";
  const fs::path answers = dir / "answers.txt";
  std::ofstream(answers) << "317 close\n";
  std::vector<std::string> args = {"demo", "--keep", "--frontend", frontEnd};
  if (frontEnd == "script")
    args.insert(args.end(), {"--answers", answers.string()});
  const Clock::time_point start = Clock::now();
  gui_test::Program host(
      BENCH_HOST_PATH, args,
      {"DISPLAY=" + display, "TMPDIR=" + dir.string(),
       "TALVEN_GUI_REPORT=" + (dir / "report").string(), "ASAN_OPTIONS=detect_leaks=0"},
      dir);
  const bool up = gui_test::WaitUntil(
      [&] {
        if (frontEnd == "gui")
          return gui_test::ReadFile(report).find("shown dialog dialog-317") != std::string::npos;
        const fs::path machine = DemoMachine(dir);
        return !machine.empty() &&
               gui_test::ReadFile(machine / "transcript.txt").find("dialog 317 open") !=
                   std::string::npos;
      },
      60s, 1ms);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (up && frontEnd == "gui")
    x.Xdo({"key", "Escape"});
  return host.WaitForExit(60s) && up ? ms : -1;
}

void Print(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s min %7.1f  median %7.1f  max %7.1f ms\n", name, v.front(), v[v.size() / 2],
              v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  gui_test::XServer x(1024, 768);
  if (!x.Ok()) {
    std::fprintf(stderr, "bench_gui_startup: Xvfb did not start\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench-gui-" + std::to_string(getpid()));
  std::vector<double> gui;
  std::vector<double> script;
  std::vector<double> difference;
  for (int i = 0; i < rounds; ++i) {
    // Alternate which goes first, so that neither always runs on a warmer cache.
    const bool guiFirst = i % 2 == 0;
    double g = 0;
    double s = 0;
    if (guiFirst) {
      g = TimeToFirstWindow("gui", x, dir);
      s = TimeToFirstWindow("script", x, dir);
    } else {
      s = TimeToFirstWindow("script", x, dir);
      g = TimeToFirstWindow("gui", x, dir);
    }
    if (g < 0 || s < 0) {
      std::fprintf(stderr, "bench_gui_startup: round %d: dialog 317 did not come up\n", i + 1);
      fs::remove_all(dir);
      return 1;
    }
    gui.push_back(g);
    script.push_back(s);
    difference.push_back(g - s);
  }
  fs::remove_all(dir);
  std::printf("kelmaris-host demo until dialog 317 is up, %d interleaved pairs (%zu-bit build)\n",
              rounds, sizeof(void*) * 8);
  Print("gui (window drawn)", gui);
  Print("script (transcript line)", script);
  Print("gui - script, per pair", difference);
  return 0;
}
