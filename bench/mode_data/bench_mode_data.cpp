// Benchmark: the mode data reader (ReadModeDataFile through the machine's file services)
// against one read() of the same file into a fresh buffer, and `grep -c -F "Graphics Mode"`
// against the reader, as ratio goals (bench/ratio_goals.h; docs/bench-mode-data.md).
//
//   bench_mode_data [--sizes 1,64,512] [--pairs N] [--processes N] [--smoke]
//     pairs per process: by default 41 at 1 MiB and less, 15 up to 128 MiB, 7 beyond
//   bench_mode_data --process MIB:PAIRS=MACHINE_DIR... --empty MACHINE_DIR
//                                                one measuring process (internal)
//   bench_mode_data --reader MACHINE_DIR call|read   one measure (internal)
//   bench_mode_data --generate FILE MIB          only write a generated file
//
// For each size a temporary machine directory is made in /tmp with a generated mode data
// file: realistic text (lines of words, near misses such as "Graphics mode" and
// "GraphicsMode", DOS line endings) with 96 mode lines spread evenly through it, so that
// the reader has to scan the whole file and all count the same 96; a second machine holds
// an empty file. Then the measuring processes, one after another: each runs, for every
// size, one unmeasured run of each measure (the file and the programs in the page cache)
// and then its pairs. A pair is four processes, in an order that turns from pair to pair:
// the reader's call, one read into a fresh buffer, grep on the file and grep on the empty
// file (grep's start-up). Each measure is the first of its kind in a process of its own, so
// that each gets fresh memory as the first read of an installation does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/plain_read.h"
#include "bench/ratio_goals.h"
#include "bench/stats.h"
#include "detect/mode_data.h"
#include "modes/mode_table.h"
#include "system/machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kModeLines = 96;
constexpr int kLeastProcesses = 3;

// ---- the measures, each in a process of its own ------------------------------------------

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    }
  }
  return -1;
}

double NanosSince(Clock::time_point start) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// The floor: one plain read (bench/plain_read.h). Returns the nanoseconds.
double ReadWhole(const std::string& file) {
  const auto start = Clock::now();
  char first = 0;
  if (!bench::PlainRead(file.c_str(), &first)) {
    std::perror(file.c_str());
    std::exit(2);
  }
  return NanosSince(start);
}

// One measure in this process: "call" (ReadModeDataFile, with the count it found and the
// peak memory it added) or "read" (ReadWhole).
int RunReader(const fs::path& machine, const std::string& what) {
  talven::SelectMachine(machine);
  std::vector<ModeRecord> table(MODE_TABLE_RECORDS);
  // Let the platform set itself up (machine file, drive table) before the measured call.
  uint32_t bootDrive = 0;
  QueryBootDrive(&bootDrive);
  if (what == "call") {
    uint32_t count = 0;
    const long rssBefore = StatusKiB("VmRSS:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const auto start = Clock::now();
    const uint32_t result = ReadModeDataFile(table.data(), &count);
    const double ns = NanosSince(start);
    const long peak = StatusKiB("VmHWM:") - rssBefore;
    std::printf("result=%u count=%u ns=%.0f peak_extra_kib=%ld\n", result, count, ns, peak);
    return result == 0 ? 0 : 1;
  }
  const double ns = ReadWhole((machine / "drives/C/TALVEN/SVGADATA.PMI").string());
  std::printf("ns=%.0f\n", ns);
  return 0;
}

// ---- child processes --------------------------------------------------------------------

struct ChildRun {
  double seconds = 0;
  std::string output;
  int status = -1;
};

// Runs argv with its standard output captured, and times it from spawn to exit.
ChildRun Spawn(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  waitpid(pid, &run.status, 0);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

double Field(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  return at == std::string::npos ? -1 : std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

// ---- the generated machines -------------------------------------------------------------

// A machine directory in /tmp, removed with everything in it when this goes.
class TempMachine {
 public:
  TempMachine() {
    std::string pattern = (fs::temp_directory_path() / "bench-mode-data-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    dir_ = pattern;
    fs::create_directories(dir_ / "drives/C/TALVEN");
    std::ofstream(dir_ / "machine.toml") << "boot_drive = \"C\"\n[drives]\nC = \"drives/C\"\n";
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;
  ~TempMachine() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }
  fs::path dataFile() const { return dir_ / "drives/C/TALVEN/SVGADATA.PMI"; }

 private:
  fs::path dir_;
};

// Writes about `bytes` bytes of tool-report text with kModeLines mode lines spread evenly.
void GenerateModeData(const fs::path& file, size_t bytes) {
  static const char* const kWords[] = {
      "adapter",        "reports", "video",     "memory",     "BIOS",          "version",
      "timing",         "refresh", "monitor",   "horizontal", "vertical",      "sync",
      "clock",          "chip",    "revision",  "Text",       "Mode",          "Graphics",
      "columns",        "rows",    "planes",    "bank",       "window",        "granularity",
      "VESA",           "OEM",     "KB",        "Hz",         "kHz",           "linear",
      "frame",          "buffer",  "supported", "not",        "Graphics mode", "GraphicsMode",
      "graphics Modes", "Mode:",   "640x480",   "1024x768"};
  static const char* const kModes[] = {"640x480x16",    "640x480x256",   "800x600x16",
                                       "800x600x256",   "800x600x64K",   "1024x768x16",
                                       "1024x768x256",  "1024x768x64K",  "1280x1024x16",
                                       "1280x1024x256", "1600x1200x16M", "1152x864x32K"};
  std::mt19937 random(20260101u);
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    std::perror("fopen");
    std::exit(2);
  }
  std::vector<char> chunk;
  chunk.reserve(1 << 20);
  const size_t spacing = bytes / kModeLines;
  size_t written = 0;
  size_t nextMode = spacing / 2;
  int modesWritten = 0;
  while (written + chunk.size() < bytes || modesWritten < kModeLines) {
    std::string line;
    if (modesWritten < kModeLines && written + chunk.size() >= nextMode) {
      line = "Graphics Mode: ";
      line += kModes[random() % std::size(kModes)];
      line += ".\r\n";
      ++modesWritten;
      nextMode += spacing;
    } else {
      const int words = 3 + static_cast<int>(random() % 12);
      for (int w = 0; w < words; ++w) {
        if (w > 0) {
          line += ' ';
        }
        // "Graphics" never runs into a word that begins "Mode": that would be a key.
        const char* word;
        do {
          word = kWords[random() % std::size(kWords)];
        } while (line.ends_with("Graphics ") && std::strncmp(word, "Mode", 4) == 0);
        line += word;
      }
      line += random() % 4 == 0 ? ".\r\n" : "\r\n";
    }
    chunk.insert(chunk.end(), line.begin(), line.end());
    if (chunk.size() >= (1 << 20) - 256) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      written += chunk.size();
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), out);
  std::fclose(out);
}

// ---- the goals --------------------------------------------------------------------------

std::string ReaderGoal(size_t mib) {
  return "reader" + std::to_string(mib);
}
std::string GrepGoal(size_t mib) {
  return "grep" + std::to_string(mib);
}

std::vector<bench::Goal> Goals(const std::vector<size_t>& sizes) {
  std::vector<bench::Goal> goals;
  for (size_t mib : sizes) {
    const std::string size = std::to_string(mib) + " MiB";
    goals.push_back(
        {ReaderGoal(mib), "reader, " + size + " / one read() into a fresh buffer", 1.1, true});
    goals.push_back(
        {GrepGoal(mib), "grep -c -F, " + size + ", less its start / reader", 1.0, false});
  }
  return goals;
}

// ---- one measuring process --------------------------------------------------------------

// The pairs of one size, each ratio reported as it is taken; what the pairs took is
// printed on standard error.
void MeasureSize(const std::string& self, size_t mib, const fs::path& machine,
                 const fs::path& empty, int pairs) {
  const std::string file = (machine / "drives/C/TALVEN/SVGADATA.PMI").string();
  const std::string dir = machine.string();
  const std::vector<std::vector<std::string>> runs = {
      {self, "--reader", dir, "call"},
      {self, "--reader", dir, "read"},
      {"grep", "-c", "-F", "Graphics Mode", file},
      {"grep", "-c", "-F", "Graphics Mode", (empty / "drives/C/TALVEN/SVGADATA.PMI").string()}};
  for (const auto& run : runs) {
    Spawn(run);  // not measured: the file, the programs and their libraries in the page cache
  }
  std::vector<double> calls, reads, greps;
  double peakMiB = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    // In an order that turns with the pair, so that none always goes first.
    std::vector<ChildRun> done(runs.size());
    for (size_t step = 0; step < runs.size(); ++step) {
      const size_t kind = (static_cast<size_t>(pair) + step) % runs.size();
      done[kind] = Spawn(runs[kind]);
    }
    const double callNs = Field(done[0].output, "ns");
    const double readNs = Field(done[1].output, "ns");
    const double grepNs = (done[2].seconds - done[3].seconds) * 1e9;
    const long readerCount = static_cast<long>(Field(done[0].output, "count"));
    const long grepCount = std::strtol(done[2].output.c_str(), nullptr, 10);
    if (done[0].status != 0 || done[1].status != 0 || callNs <= 0 || readNs <= 0) {
      for (const std::string& goal : {ReaderGoal(mib), GrepGoal(mib)})
        bench::ReportFailure(goal, "a measure did not run: " + done[0].output + done[1].output);
      return;
    }
    if (readerCount != kModeLines || grepCount != kModeLines) {
      const std::string text = "counts differ: reader " + std::to_string(readerCount) + ", grep " +
                               std::to_string(grepCount) + ", " + std::to_string(kModeLines) +
                               " in the file";
      bench::ReportFailure(ReaderGoal(mib), text);
      bench::ReportFailure(GrepGoal(mib), text);
    }
    bench::ReportRatio(ReaderGoal(mib), callNs / readNs);
    bench::ReportRatio(GrepGoal(mib), grepNs / callNs);
    calls.push_back(callNs / 1e6);
    reads.push_back(readNs / 1e6);
    greps.push_back(grepNs / 1e6);
    peakMiB = std::max(peakMiB, Field(done[0].output, "peak_extra_kib") / 1024);
  }
  const double fileMiB = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::fprintf(stderr,
               "  %zu MiB, %d pairs: reader %.3f ms (%.0f MB/s), one read %.3f ms, grep less its "
               "start %.3f ms (medians); the reader's peak added %.1f MiB\n",
               mib, pairs, bench::Median(calls), fileMiB * 1.048576 / (bench::Median(calls) / 1000),
               bench::Median(reads), bench::Median(greps), peakMiB);
}

// ---- the run ----------------------------------------------------------------------------

int DefaultPairs(size_t mib) {
  return mib <= 1 ? 41 : mib <= 128 ? 15 : 7;
}

int Run(const std::string& self, const std::vector<size_t>& sizes, int pairsGiven, int processes) {
  std::printf(
      "mode data reader (ReadModeDataFile) against one read() into a fresh buffer, and grep\n"
      "-c -F \"Graphics Mode\" (less grep on an empty file: its start) against the reader; hot\n"
      "cache, each measure a process of its own, %d measuring processes one after another\n",
      processes);
  std::fflush(stdout);
  std::vector<std::unique_ptr<TempMachine>> machines;
  std::vector<std::string> args = {self, "--process"};
  for (size_t mib : sizes) {
    machines.push_back(std::make_unique<TempMachine>());
    GenerateModeData(machines.back()->dataFile(), mib << 20);
    const int pairs = pairsGiven > 0 ? pairsGiven : DefaultPairs(mib);
    args.push_back(std::to_string(mib) + ":" + std::to_string(pairs) + "=" +
                   machines.back()->dir().string());
  }
  TempMachine empty;
  std::ofstream(empty.dataFile()).flush();
  args.push_back("--empty");
  args.push_back(empty.dir().string());

  std::map<std::string, bench::GoalFigures> figures;
  const std::vector<bench::Goal> goals = Goals(sizes);
  bench::RunMeasuringProcesses(args, processes, "", goals, figures);
  const bool met = bench::PrintGoalTable(goals, figures);
  return met ? 0 : 1;
}

// --process MIB:PAIRS=DIR... --empty DIR
int RunProcess(const std::string& self, const std::vector<std::string>& args) {
  fs::path empty;
  std::vector<std::string> sizes;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--empty" && i + 1 < args.size())
      empty = args[++i];
    else
      sizes.push_back(args[i]);
  }
  for (const std::string& size : sizes) {
    const size_t colon = size.find(':');
    const size_t equals = size.find('=');
    if (colon == std::string::npos || equals == std::string::npos || empty.empty()) {
      std::fprintf(stderr, "bench_mode_data --process: bad argument %s\n", size.c_str());
      return 2;
    }
    MeasureSize(self, std::stoul(size.substr(0, colon)), size.substr(equals + 1), empty,
                std::stoi(size.substr(colon + 1, equals - colon - 1)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (args.size() == 3 && args[0] == "--reader") {
    return RunReader(args[1], args[2]);
  }
  if (args.size() == 3 && args[0] == "--generate") {
    GenerateModeData(args[1], std::stoul(args[2]) << 20);
    return 0;
  }
  if (!args.empty() && args[0] == "--process") {
    return RunProcess(self, std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::vector<size_t> sizes = {1, 64, 512};
  int pairs = 0;
  int processes = kLeastProcesses;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--sizes" && i + 1 < args.size()) {
      sizes.clear();
      std::stringstream list(args[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        sizes.push_back(std::stoul(item));
      }
    } else if (args[i] == "--pairs" && i + 1 < args.size()) {
      pairs = std::max(1, std::stoi(args[++i]));
    } else if (args[i] == "--processes" && i + 1 < args.size()) {
      processes = std::max(kLeastProcesses, std::stoi(args[++i]));
    } else if (args[i] == "--smoke") {
      // The table's shape, not its figures: the smallest file, a few pairs.
      sizes = {1};
      pairs = 3;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sizes 1,64,512] [--pairs N] [--processes N (>= 3)] [--smoke]\n",
                   argv[0]);
      return 2;
    }
  }
  return Run(self, sizes, pairs, processes);
}
