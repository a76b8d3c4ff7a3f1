// Benchmark: the mode data reader (ReadModeDataFile through the machine's file services)
// against `grep -c -F "Graphics Mode"` on the same file, and against its limits: one read of
// the whole file into a fresh buffer, and that read followed by the C library's memmem.
//
//   bench_mode_data [--sizes 1,64,512] [--pairs N] [--other BENCH_MODE_DATA]
//     (pairs: by default 101 up to 8 MiB, 31 up to 128 MiB, 15 beyond; at least 15)
//   bench_mode_data --reader MACHINE_DIR call|read|memmem   one measure (internal)
//   bench_mode_data --generate FILE MIB          only write a generated file
//
// For each size a temporary machine directory is made in /tmp with a generated mode data
// file: realistic text (lines of words, near misses such as "Graphics mode" and
// "GraphicsMode", DOS line endings) with 96 mode lines spread evenly through it, so that
// the reader has to scan the whole file and all count the same 96. After one warm-up run
// of each (hot page cache), every pair runs these processes, in an order that turns from
// pair to pair: the reader's call, grep on the file, grep on an empty file (its
// start-up), one read into a fresh buffer, that read with memmem, and with --other the
// other build's call. Each measure is the first of its kind in a process of its own, so
// that each gets fresh memory, as the first read of an installation does. Every ratio is
// taken per pair and given as min/median/max over the pairs; the verdict is taken from the
// medians. The directories are removed afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "detect/mode_data.h"
#include "modes/mode_table.h"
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

double NanosSince(Clock::time_point start) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// The limits: one read of the whole file into a fresh buffer of its size plus 1, as the
// reader reads it but with the C library's calls, and optionally the count of keys by
// memmem over the buffer. Returns the nanoseconds; *keys gets the count.
double ReadWhole(const std::string& file, bool scan, long* keys) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(file.c_str());
    std::exit(2);
  }
  const size_t size = static_cast<size_t>(st.st_size);
  char* buffer = static_cast<char*>(std::malloc(size + 1));
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, buffer + done, size - done);
    if (got <= 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  buffer[done] = '\0';
  ::close(fd);
  *keys = 0;
  if (scan) {
    static const char kKey[] = "Graphics Mode";
    const char* end = buffer + done;
    for (const char* at = buffer;
         (at = static_cast<const char*>(
              memmem(at, static_cast<size_t>(end - at), kKey, sizeof(kKey) - 1))) != nullptr;
         ++at) {
      ++*keys;
    }
  }
  std::free(buffer);
  return NanosSince(start);
}

// One measure in this process, first of its kind here, so that every measure gets fresh
// memory as a real first read would: "call" (ReadModeDataFile, with its peak memory),
// "read" (one read into a fresh buffer) or "memmem" (that read and the memmem count).
int RunReader(const fs::path& machine, const std::string& what) {
  talven::SelectMachine(machine);
  std::vector<ModeRecord> table(MODE_TABLE_RECORDS);
  // Let the platform set itself up (machine file, drive table) before the measured call.
  uint32_t bootDrive = 0;
  QueryBootDrive(&bootDrive);
  const std::string file = (machine / "drives/C/TALVEN/SVGADATA.PMI").string();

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
  long keys = 0;
  const double ns = ReadWhole(file, what == "memmem", &keys);
  std::printf("count=%ld ns=%.0f\n", what == "memmem" ? keys : kModeLines, ns);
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

using bench::Spread;
using bench::SpreadOf;

double Field(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  return at == std::string::npos ? -1 : std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

struct Row {
  size_t mib = 0;
  double fileMiB = 0;
  int pairs = 0;
  Spread processRatio, netRatio, readRatio, memmemRatio, otherRatio, callSeconds;
  double peakExtraMiB = 0;
  bool countsAgree = true;
  std::string countsSeen;
};

// One size: `pairs` interleaved pairs after a warm-up run of each program.
Row Measure(const std::string& self, const std::string& other, size_t mib, int pairs) {
  TempMachine machine;
  GenerateModeData(machine.dataFile(), mib << 20);
  TempMachine empty;
  std::ofstream(empty.dataFile()).flush();
  const std::string file = machine.dataFile().string();
  const std::vector<std::string> grepArgs = {"grep", "-c", "-F", "Graphics Mode", file};
  const std::vector<std::string> grepEmptyArgs = {"grep", "-c", "-F", "Graphics Mode",
                                                  empty.dataFile().string()};

  const std::string dir = machine.dir().string();
  // The runs of a pair: the reader's call, grep on the file and on an empty file (its
  // start-up), one read, one read with memmem, and the other build's call: each a process.
  std::vector<std::vector<std::string>> runs = {{self, "--reader", dir, "call"},
                                                grepArgs,
                                                grepEmptyArgs,
                                                {self, "--reader", dir, "read"},
                                                {self, "--reader", dir, "memmem"}};
  if (!other.empty()) {
    runs.push_back({other, "--reader", dir, "call"});
  }
  for (const auto& run : runs) {
    Spawn(run);  // warm-up: the file, the programs and their libraries in the page cache
  }

  Row row;
  row.mib = mib;
  row.pairs = pairs;
  row.fileMiB = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::vector<double> process, net, read, memmemRatio, otherRatio, call;
  for (int pair = 0; pair < pairs; ++pair) {
    // In an order that turns with the pair, so that none always goes first.
    std::vector<ChildRun> done(runs.size());
    for (size_t step = 0; step < runs.size(); ++step) {
      const size_t kind = (static_cast<size_t>(pair) + step) % runs.size();
      done[kind] = Spawn(runs[kind]);
      const bool isGrep = kind == 1 || kind == 2;
      if (!isGrep && done[kind].status != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", runs[kind][0].c_str(), runs[kind][3].c_str(),
                     done[kind].output.c_str());
        std::exit(1);
      }
    }
    const ChildRun& reader = done[0];
    const double callSeconds = Field(reader.output, "ns") / 1e9;
    call.push_back(callSeconds);
    process.push_back(done[1].seconds / reader.seconds);
    net.push_back((done[1].seconds - done[2].seconds) / callSeconds);
    read.push_back(callSeconds * 1e9 / Field(done[3].output, "ns"));
    memmemRatio.push_back(callSeconds * 1e9 / Field(done[4].output, "ns"));
    if (!other.empty()) {
      otherRatio.push_back(Field(done[5].output, "ns") / (callSeconds * 1e9));
    }
    row.peakExtraMiB = std::max(row.peakExtraMiB, Field(reader.output, "peak_extra_kib") / 1024);
    const long counts[] = {
        static_cast<long>(Field(reader.output, "count")),
        std::strtol(done[1].output.c_str(), nullptr, 10),
        static_cast<long>(Field(done[4].output, "count")),
        other.empty() ? kModeLines : static_cast<long>(Field(done[5].output, "count"))};
    for (long count : counts) {
      if (count != kModeLines) {
        row.countsAgree = false;
        row.countsSeen = "reader " + std::to_string(counts[0]) + ", grep " +
                         std::to_string(counts[1]) + ", memmem " + std::to_string(counts[2]) +
                         ", other build " + std::to_string(counts[3]);
      }
    }
  }
  row.processRatio = SpreadOf(process);
  row.netRatio = SpreadOf(net);
  row.readRatio = SpreadOf(read);
  row.memmemRatio = SpreadOf(memmemRatio);
  row.otherRatio = SpreadOf(otherRatio);
  row.callSeconds = SpreadOf(call);
  return row;
}

// A ratio's line: min/median/max, the goal and whether the median meets it.
bool PrintRatio(const char* what, const Spread& ratio, const char* goalText, bool met) {
  std::printf("  %-40s %7.2f %7.2f %7.2f   %-10s %s\n", what, ratio.min, ratio.median, ratio.max,
              goalText, met ? "met" : (goalText[0] ? "NOT MET" : ""));
  return met;
}

int RunComparison(const std::string& self, const std::string& other,
                  const std::vector<size_t>& sizes, int pairsGiven) {
  std::printf(
      "mode data reader (ReadModeDataFile) against grep -c -F \"Graphics Mode\", one read into a\n"
      "fresh buffer, and that read with memmem; hot cache, interleaved pairs, ratios per pair\n"
      "as min/median/max; verdict from the medians\n");
  if (!other.empty()) {
    std::printf("other build: %s\n", other.c_str());
  }
  bool goalsMet = true;
  for (size_t mib : sizes) {
    // Small files take little time per pair, and their ratios are of differences of a few
    // milliseconds that the machine's load moves most: they get more pairs.
    const int pairs = pairsGiven > 0 ? pairsGiven : mib <= 8 ? 101 : mib <= 128 ? 31 : 15;
    const Row row = Measure(self, other, mib, pairs);
    const double callRate = row.fileMiB * 1.048576 / row.callSeconds.median;
    const bool memoryOk = row.peakExtraMiB <= row.fileMiB + 1;
    std::printf("\n%zu MiB, %d pairs: call %.4f s (%.0f MB/s), peak+ %.1f MiB (%s)%s\n", mib,
                row.pairs, row.callSeconds.median, callRate, row.peakExtraMiB,
                memoryOk ? "<= size + 1 MiB" : "OVER size + 1 MiB",
                row.countsAgree ? "" : "  COUNTS DIFFER");
    if (!row.countsAgree) {
      std::printf("  %s, %d expected\n", row.countsSeen.c_str(), kModeLines);
    }
    std::printf("  %-40s %7s %7s %7s   %-10s\n", "ratio", "min", "median", "max", "goal");
    const double grepGoal = mib >= 64 ? 1.3 : 1.0;
    const std::string grepGoalText = ">= " + std::to_string(grepGoal).substr(0, 3);
    bool met = memoryOk && row.countsAgree;
    met = PrintRatio("grep net / reader call (throughput)", row.netRatio, grepGoalText.c_str(),
                     row.netRatio.median >= grepGoal) &&
          met;
    PrintRatio("grep process / reader process", row.processRatio, "", false);
    met = PrintRatio("reader call / one read (time)", row.readRatio, "<= 1.2",
                     row.readRatio.median <= 1.2) &&
          met;
    PrintRatio("reader call / read + memmem (time)", row.memmemRatio, "", false);
    if (!other.empty()) {
      // The 32-bit build at least as fast as the 64-bit one at 64 MiB: the two builds run the
      // same scan and the same system calls, so their ratio's median lies within a few per
      // cent of 1 either way from run to run; "at least" is taken as not more than 5 % slower.
      const bool otherGoal = mib == 64 && sizeof(void*) == 4;
      const bool otherMet = row.otherRatio.median >= 0.95;
      PrintRatio("other build's call / this call", row.otherRatio, otherGoal ? ">= 0.95" : "",
                 otherGoal && otherMet);
      met = met && (!otherGoal || otherMet);
    }
    goalsMet = goalsMet && met;
  }
  std::printf(
      "\ngrep net: grep on the file less grep on an empty file in the same pair (its start-up);\n"
      "reader call: the ReadModeDataFile call alone (open, size, buffer, read, scan, close);\n"
      "process: the whole processes; one read: open, fstat, malloc(size + 1), read, close;\n"
      "each measure in a process of its own\n");
  std::printf("%s\n", goalsMet ? "goals met" : "goals NOT met");
  return goalsMet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--reader") {
    return RunReader(args[1], args[2]);
  }
  if (args.size() == 3 && args[0] == "--generate") {
    GenerateModeData(args[1], std::stoul(args[2]) << 20);
    return 0;
  }
  std::vector<size_t> sizes = {1, 64, 512};
  int pairs = 0;
  std::string other;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--sizes" && i + 1 < args.size()) {
      sizes.clear();
      std::stringstream list(args[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        sizes.push_back(std::stoul(item));
      }
    } else if (args[i] == "--pairs" && i + 1 < args.size()) {
      pairs = std::max(15, std::stoi(args[++i]));
    } else if (args[i] == "--other" && i + 1 < args.size()) {
      other = fs::canonical(args[++i]).string();
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sizes 1,64,512] [--pairs N (>= 15)] [--other BENCH_MODE_DATA]\n",
                   argv[0]);
      return 2;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  return RunComparison(self, other, sizes, pairs);
}
