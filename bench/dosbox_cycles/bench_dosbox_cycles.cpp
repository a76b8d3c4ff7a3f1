// bench_dosbox_cycles: the detection session (COMMAND.COM /C C:\TALVEN\SVGATMP.BAT running
// SVGA.EXE ON INIT on a copy of the sample machine, through the dosbox backend) with each
// candidate DOSBox cycles setting beside the same session with "max", measured side by side
// in one run (scripts/bench-dosbox-cycles.sh builds and runs it; docs/dos.md has figures).
//
// Runs alternate within each pair (max, candidate, max, candidate, ...; which one goes first
// alternates too), so that both sides of a pair see the same machine load. Reported per
// candidate: the session's time for each side and the per-pair difference (candidate minus
// max), each as min/median/max, and whether every run left a byte-identical mode data file.
//
//   bench_dosbox_cycles [--pairs N] [--cycles A,B,...]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "system/machine.h"
#include "system/os/dosbox_backend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the sample machine's drive C: with SVGA.EXE and the one-line detection script,
// in a fresh temporary directory, on the dosbox backend with the given cycles.
class BenchMachine {
 public:
  explicit BenchMachine(const std::string& cycles) {
    char pattern[] = "/tmp/bench-cycles-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::copy(fs::path(KELMARIS_SOURCE_DIR) / "machines/sample/drives", dir_ / "drives",
             fs::copy_options::recursive);
    fs::copy_file(fs::path(BENCH_BIN_DIR) / "dos/SVGA.EXE", dir_ / "drives/C/TALVEN/SVGA.EXE");
    std::ofstream(dir_ / "drives/C/TALVEN/SVGATMP.BAT") << "C:\\TALVEN\\SVGA.EXE ON INIT";
    std::ofstream(dir_ / "machine.toml")
        << "boot_drive = \"C\"\npath = 'C:\\TALVEN;C:\\TALVEN\\MDOS'\n[drives]\nC = \"drives/C\"\n"
        << "[session]\nbackend = \"dosbox\"\ndosbox_machine = \"svga_s3\"\n"
        << "dosbox_cycles = \"" << cycles << "\"\n";
    std::string error;
    std::optional<talven::MachineConfig> config = talven::LoadMachineConfig(dir_, error);
    if (!config) {
      std::fprintf(stderr, "bench_dosbox_cycles: %s\n", error.c_str());
      std::exit(2);
    }
    config_ = *config;
  }
  ~BenchMachine() { fs::remove_all(dir_); }

  // One session: its time in ms from Start to the end of Wait, and the file it left.
  double Run(std::string& modeData) const {
    const fs::path data = dir_ / "drives/C/TALVEN/SVGADATA.PMI";
    fs::remove(data);
    talven::SessionLaunch launch;
    launch.program = "C:\\TALVEN\\MDOS\\COMMAND.COM";
    launch.inputs = "/C C:\\TALVEN\\SVGATMP.BAT";
    std::unique_ptr<talven::SessionBackend> backend =
        talven::MakeDosboxBackend(talven::DosboxLimits{});
    std::unique_ptr<talven::RunningSession> session;
    Clock::time_point start = Clock::now();
    uint32_t started = backend->Start(config_, launch, session);
    uint16_t result = started == 0 ? session->Wait() : 0xFFFF;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (started != 0 || result != 0) {
      std::fprintf(stderr, "bench_dosbox_cycles: session failed (start %u, result %u)\n",
                   static_cast<unsigned>(started), static_cast<unsigned>(result));
      std::exit(1);
    }
    modeData = ReadAll(data);
    return ms;
  }

 private:
  fs::path dir_;
  talven::MachineConfig config_;
};

struct Spread {
  double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');)
    parts.push_back(part);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 15;
  std::vector<std::string> candidates = {"fixed 10000", "fixed 30000", "fixed 100000"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--pairs" && i + 1 < argc) {
      pairs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cycles" && i + 1 < argc) {
      candidates = Split(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_dosbox_cycles [--pairs N] [--cycles A,B,...]\n");
      return 2;
    }
  }
  unsetenv("DISPLAY");  // headless, as the tests and CI run it

  BenchMachine reference("max");
  std::string expected;
  reference.Run(expected);  // warm-up: DOSBox's files in the page cache
  std::printf("detection session on svga_s3, %d interleaved pairs per candidate (ms)\n", pairs);
  std::printf("%-14s %-26s %-26s %-28s %s\n", "cycles", "max: min/median/max",
              "candidate: min/median/max", "difference: min/median/max", "mode data");
  for (const std::string& cycles : candidates) {
    BenchMachine candidate(cycles);
    std::vector<double> maxTimes, candidateTimes, differences;
    bool identical = true;
    for (int pair = 0; pair < pairs; ++pair) {
      std::string first, second;
      double a, b;
      if (pair % 2 == 0) {
        a = reference.Run(first);
        b = candidate.Run(second);
      } else {
        b = candidate.Run(second);
        a = reference.Run(first);
      }
      identical = identical && first == expected && second == expected;
      maxTimes.push_back(a);
      candidateTimes.push_back(b);
      differences.push_back(b - a);
    }
    Spread m = SpreadOf(maxTimes), c = SpreadOf(candidateTimes), d = SpreadOf(differences);
    std::printf("%-14s %7.1f/%7.1f/%7.1f    %7.1f/%7.1f/%7.1f    %+7.1f/%+7.1f/%+7.1f    %s\n",
                cycles.c_str(), m.min, m.median, m.max, c.min, c.median, c.max, d.min, d.median,
                d.max, identical ? "identical" : "DIFFERS");
  }
  return 0;
}
