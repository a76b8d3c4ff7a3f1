// Benchmark: the mode data reader (ReadModeDataFile through the machine's file services)
// against `grep -c -F "Graphics Mode"` on the same file, hot cache, side by side.
//
//   bench_mode_data [--sizes 1,64,512] [--runs N]     the comparison (sizes in MiB)
//   bench_mode_data --reader MACHINE_DIR              one read, in this process (internal)
//   bench_mode_data --generate FILE MIB               only write a generated file
//
// For each size a temporary machine directory is made in /tmp with a generated mode data
// file: realistic text (lines of words, near misses such as "Graphics mode" and
// "GraphicsMode", DOS line endings) with 96 mode lines spread evenly through it, so that
// the reader has to scan the whole file and both tools count the same 96. Each tool runs
// as a process of its own, several times, after one warm-up run of each; the figures are
// the median wall times. The reader's process also reports the time of the call itself
// and the peak memory that the call took (the peak resident size reset just before the
// call, less the resident size then). The directory is removed afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detect/mode_data.h"
#include "host/host_interface.h"
#include "system/machine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kModeLines = 96;

// ---- the reader, in a process of its own ------------------------------------------------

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

int RunReader(const fs::path& machine) {
  talven::SelectMachine(machine);
  std::vector<ModeRecord> table(MODE_TABLE_RECORDS);
  uint32_t count = 0;
  // Let the platform set itself up (machine file, drive table) before the measured call.
  uint32_t bootDrive = 0;
  QueryBootDrive(&bootDrive);

  const long rssBefore = StatusKiB("VmRSS:");
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const auto start = Clock::now();
  const uint32_t result = ReadModeDataFile(table.data(), &count);
  const auto end = Clock::now();
  const long peak = StatusKiB("VmHWM:");
  std::printf("result=%u count=%u call_ns=%lld peak_extra_kib=%ld\n", result, count,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()),
              peak - rssBefore);
  return result == 0 ? 0 : 1;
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

// ---- the generated machine --------------------------------------------------------------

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

// ---- the comparison ---------------------------------------------------------------------

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long Field(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  return at == std::string::npos ? -1
                                 : std::strtol(output.c_str() + at + key.size() + 1, nullptr, 10);
}

struct Row {
  size_t mib = 0;
  double fileMiB = 0;
  double readerSeconds = 0, readerCallSeconds = 0, grepSeconds = 0;
  long peakExtraKiB = 0;
  bool countsAgree = true;
  long readerCount = 0, grepCount = 0;
};

// Runs both tools `runs` times on a file of `mib` MiB (0: an empty file, to measure what
// each process costs before it reads a byte).
Row Measure(const std::string& self, size_t mib, int runs) {
  TempMachine machine;
  if (mib > 0) {
    GenerateModeData(machine.dataFile(), mib << 20);
  } else {
    std::ofstream(machine.dataFile()).flush();
  }
  const std::string file = machine.dataFile().string();
  const std::vector<std::string> readerArgs = {self, "--reader", machine.dir().string()};
  const std::vector<std::string> grepArgs = {"grep", "-c", "-F", "Graphics Mode", file};
  const long expected = mib > 0 ? kModeLines : 0;

  // Warm-up: the file into the page cache, the programs and libraries too.
  Spawn(grepArgs);
  Spawn(readerArgs);

  Row row;
  row.mib = mib;
  row.fileMiB = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::vector<double> reader, call, grep;
  for (int i = 0; i < runs; ++i) {
    ChildRun r = Spawn(readerArgs);
    ChildRun g = Spawn(grepArgs);
    if (r.status != 0 || Field(r.output, "result") != 0) {
      std::fprintf(stderr, "reader failed: %s\n", r.output.c_str());
      std::exit(1);
    }
    reader.push_back(r.seconds);
    call.push_back(static_cast<double>(Field(r.output, "call_ns")) / 1e9);
    grep.push_back(g.seconds);
    row.peakExtraKiB = std::max(row.peakExtraKiB, Field(r.output, "peak_extra_kib"));
    row.readerCount = Field(r.output, "count");
    row.grepCount = std::strtol(g.output.c_str(), nullptr, 10);
    row.countsAgree = row.countsAgree && row.readerCount == expected && row.grepCount == expected;
  }
  row.readerSeconds = Median(reader);
  row.readerCallSeconds = Median(call);
  row.grepSeconds = Median(grep);
  return row;
}

int RunComparison(const std::string& self, const std::vector<size_t>& sizes, int runsGiven) {
  // What each process costs on an empty file: start, load, open, exit.
  const Row empty = Measure(self, 0, runsGiven > 0 ? runsGiven : 21);
  std::printf(
      "mode data reader (ReadModeDataFile, own process) against grep -c -F \"Graphics "
      "Mode\"\nhot cache, median of runs; on an empty file the reader's process takes "
      "%.4f s, grep's %.4f s\n\n",
      empty.readerSeconds, empty.grepSeconds);
  std::printf("%8s %4s %9s %9s %8s %9s %9s %9s %10s %s\n", "size", "runs", "reader s", "grep s",
              "ratio", "net ratio", "call s", "call MB/s", "peak+ MiB", "memory");
  bool goalsMet = true;
  for (size_t mib : sizes) {
    const int runs = runsGiven > 0 ? runsGiven : (mib <= 8 ? 21 : mib <= 128 ? 7 : 5);
    Row row = Measure(self, mib, runs);
    // Throughput ratio reader/grep: whole processes, and net of each one's empty-file time.
    const double ratio = row.grepSeconds / row.readerSeconds;
    const double netRatio =
        (row.grepSeconds - empty.grepSeconds) / (row.readerSeconds - empty.readerSeconds);
    const double callRate = row.fileMiB * 1.048576 / row.readerCallSeconds;
    const double peakMiB = static_cast<double>(row.peakExtraKiB) / 1024;
    const bool memoryOk = peakMiB <= row.fileMiB + 1;
    goalsMet = goalsMet && netRatio >= 1 && memoryOk && row.countsAgree;
    std::printf("%5zuMiB %4d %9.4f %9.4f %7.2fx %8.2fx %9.4f %9.0f %10.1f %s%s\n", mib, runs,
                row.readerSeconds, row.grepSeconds, ratio, netRatio, row.readerCallSeconds,
                callRate, peakMiB, memoryOk ? "<= size+1MiB" : "OVER size+1MiB",
                row.countsAgree ? "" : "  COUNTS DIFFER");
    if (!row.countsAgree) {
      std::printf("  reader %ld, grep %ld, %d expected\n", row.readerCount, row.grepCount,
                  kModeLines);
    }
  }
  std::printf(
      "\nratio: reader throughput / grep throughput, whole processes (grep s / reader s)\n"
      "net ratio: the same less each process's empty-file time (>= 1: the reader is at least\n"
      "  as fast as grep at reading and scanning)\n"
      "call s: the ReadModeDataFile call alone; peak+: peak memory the call added\n");
  std::printf("%s\n", goalsMet ? "goals met" : "goals NOT met");
  return goalsMet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--reader") {
    return RunReader(args[1]);
  }
  if (args.size() == 3 && args[0] == "--generate") {
    GenerateModeData(args[1], std::stoul(args[2]) << 20);
    return 0;
  }
  std::vector<size_t> sizes = {1, 64, 512};
  int runs = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--sizes" && i + 1 < args.size()) {
      sizes.clear();
      std::stringstream list(args[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        sizes.push_back(std::stoul(item));
      }
    } else if (args[i] == "--runs" && i + 1 < args.size()) {
      runs = std::stoi(args[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--sizes 1,64,512] [--runs N]\n", argv[0]);
      return 2;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  return RunComparison(self, sizes, runs);
}
