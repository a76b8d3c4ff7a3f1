// bench_primary: the time of a primary install beside its floor, measured side by side in
// one run (scripts/bench-primary.sh builds and runs it; docs/bench-primary.md has figures).
//
// With detection: kelmaris-host primary --mode 1024x768x256 on a copy of the sample machine
// with the real clock and the dosbox backend, against its floor: the 5000 ms that dialog 315
// waits plus the same detection script run alone through the system's StartSession (the
// same generated DOSBox configuration, the same COMMAND.COM /C C:\TALVEN\SVGATMP.BAT). The
// difference is the cost of everything else: the host's start, loading the module, the
// dialogs, the detection thread, reading the mode data, the list rewriting.
//
// Without detection: in one process that loaded KELMARIS.DLL once and made a first call,
// the whole DEFAULT_PRIMARY call (the mode data file present, the requested mode matched)
// against one read of the mode data file through the system's file services.
//
// Both sides are measured in pairs, in turn first and second (install, session, session,
// install, ...; call, read, read, call, ...), so that both sides of a pair see the same load
// on the machine; the overhead is taken per pair and given as min/median/max over the pairs.
// The calls without detection are also run over host lists of 10 to 10,000 entries and mode
// data of 1, 42 and 128 modes (the scaling runs).
//
//   bench_primary [--runs N] [--pairs N] [--no-dosbox] [--no-scaling]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/kelmaris-host/entry_list.h"
#include "apps/kelmaris-host/package.h"
#include "bench/stats.h"
#include "kelmaris/kelmaris.h"
#include "platform/os_services.h"
#include "platform/window_services.h"
#include "system/machine.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kBin = BENCH_BIN_DIR;
const fs::path kSample = fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
constexpr double kDialogWaitMs = 5000.0;
constexpr double kDisturbed = 2.5;   // a row's read against the sample's: the machine slowed
constexpr int kRetries = 4;          // measurements of a disturbed row after its first
constexpr double kSlowState = 1.25;  // a row's read against the machine's least: slowed
constexpr std::chrono::milliseconds kWarmUp{300};  // unrecorded pairs before each row
constexpr double kDetectionGoalMs = 10.0;          // the overhead of an install with detection
constexpr int kMorePairs = 10;  // pairs added while the median's interval holds that goal
constexpr int kMostPairs = 61;  // pairs of the detection at most, unless asked for more

// Used when DOSBox is not there: what SVGA.EXE writes for DOSBox's S3 adapter, 42 modes.
const char kS3ModeData[] =
    "Graphics Mode: 640x400x256.\r\nGraphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x16.\r\n"
    "Graphics Mode: 800x600x256.\r\nGraphics Mode: 1024x768x16.\r\nGraphics Mode: 1024x768x256.\r\n"
    "Graphics Mode: 1280x1024x16.\r\nGraphics Mode: 1280x1024x256.\r\nGraphics Mode: "
    "320x200x32K.\r\n"
    "Graphics Mode: 320x200x64K.\r\nGraphics Mode: 320x200x16M.\r\nGraphics Mode: 640x480x32K.\r\n"
    "Graphics Mode: 640x480x64K.\r\nGraphics Mode: 640x480x16M.\r\nGraphics Mode: 800x600x32K.\r\n"
    "Graphics Mode: 800x600x64K.\r\nGraphics Mode: 800x600x16M.\r\nGraphics Mode: 1024x768x32K.\r\n"
    "Graphics Mode: 1024x768x64K.\r\nGraphics Mode: 320x200x256.\r\nGraphics Mode: 320x240x256.\r\n"
    "Graphics Mode: 320x400x256.\r\nGraphics Mode: 320x480x256.\r\nGraphics Mode: 320x240x32K.\r\n"
    "Graphics Mode: 320x400x32K.\r\nGraphics Mode: 320x480x32K.\r\nGraphics Mode: 640x400x32K.\r\n"
    "Graphics Mode: 320x240x64K.\r\nGraphics Mode: 320x400x64K.\r\nGraphics Mode: 320x480x64K.\r\n"
    "Graphics Mode: 640x400x64K.\r\nGraphics Mode: 320x240x16M.\r\nGraphics Mode: 320x400x16M.\r\n"
    "Graphics Mode: 320x480x16M.\r\nGraphics Mode: 1152x864x256.\r\nGraphics Mode: "
    "1152x864x32K.\r\n"
    "Graphics Mode: 1152x864x64K.\r\nGraphics Mode: 640x400x16M.\r\nGraphics Mode: 848x480x256.\r\n"
    "Graphics Mode: 848x480x32K.\r\nGraphics Mode: 848x480x64K.\r\nGraphics Mode: 848x480x16M.\r\n";

using bench::Median;
using bench::MedianInterval;
using bench::Spread;
using bench::SpreadOf;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A temporary machine directory: the sample's drive C: and package, a machine.toml of the
// bench's own. Removed afterwards.
class BenchMachine {
 public:
  // session: the machine's [session] table; "@DIR@" in it stands for the machine directory.
  explicit BenchMachine(std::string session) {
    std::string pattern = (fs::temp_directory_path() / "kelmaris-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    for (size_t at; (at = session.find("@DIR@")) != std::string::npos;)
      session.replace(at, 5, dir_.string());
    fs::copy(kSample / "drives", dir_ / "drives", fs::copy_options::recursive);
    fs::copy(kSample / "package", dir_ / "package", fs::copy_options::recursive);
    WriteText(dir_ / "machine.toml",
              "boot_drive = \"C\"\n"
              "path = 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL'\n"
              "[drives]\nA = \"no-medium\"\nC = \"drives/C\"\n" +
                  session);
    WriteText(dir_ / "none.answers", "");
  }
  ~BenchMachine() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  BenchMachine(const BenchMachine&) = delete;
  BenchMachine& operator=(const BenchMachine&) = delete;

  const fs::path& Dir() const { return dir_; }
  fs::path OnC(const fs::path& relative) const { return dir_ / "drives" / "C" / relative; }

 private:
  fs::path dir_;
};

// Runs a program with stdin, stdout and stderr on /dev/null; its exit status (-1 when it
// could not be run or did not exit).
int RunQuietly(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The detection script run alone, as the detection thread runs it: COMMAND.COM /C and the
// script, a related full-screen DOS session whose end comes on a termination queue. The
// time from the start request to the termination notice.
double RunSessionAlone() {
  TvQueue queue = 0;
  if (CreateQueue(&queue, TV_QUEUE_FIFO, "\\queues\\benchprm.que") != 0)
    throw std::runtime_error("CreateQueue failed");
  SessionStartRequest request;
  std::memset(&request, 0, sizeof(request));
  request.length = sizeof(request);
  request.related = TV_SESSION_RELATED;
  request.foreground = TV_SESSION_FOREGROUND;
  request.title = "COMMAND.COM";
  request.program = "C:\\TALVEN\\MDOS\\COMMAND.COM";
  request.inputs = "/C C:\\TALVEN\\SVGATMP.BAT";
  request.termQueue = "\\queues\\benchprm.que";
  request.sessionType = TV_SESSION_DOS_FULLSCREEN;
  uint32_t sessionId = 0;
  uint32_t processId = 0;
  const Clock::time_point start = Clock::now();
  if (StartSession(&request, &sessionId, &processId) != 0) {
    CloseQueue(queue);
    throw std::runtime_error("StartSession failed");
  }
  uint32_t word = 1;
  uint32_t length = 0;
  void* data = nullptr;
  uint16_t result = 0xFFFF;
  while (ReadQueue(queue, &word, &length, &data, TV_QUEUE_WAIT) == 0) {
    if (word == 0) {
      if (length >= sizeof(TerminationNotice))
        result = static_cast<const TerminationNotice*>(data)->resultCode;
      break;
    }
  }
  const double elapsed = MillisSince(start);
  CloseQueue(queue);
  if (result != 0)
    throw std::runtime_error("the session alone ended with " + std::to_string(result));
  return elapsed;
}

// Returns the mode data file SVGA.EXE left, for the part without detection; met is cleared
// when the overhead's median is not under the goal.
std::string BenchWithDetection(int pairs, bool& met) {
  BenchMachine machine(
      "[clock]\nmode = \"real\"\n"
      "[ui]\nfrontend = \"script\"\n"
      "[session]\nbackend = \"dosbox\"\ndosbox_machine = \"svga_s3\"\n");
  fs::copy_file(kBin / "dos" / "SVGA.EXE", machine.OnC("TALVEN/SVGA.EXE"));
  talven::SelectMachine(machine.Dir());
  const std::vector<std::string> install = {(kBin / "kelmaris-host").string(),
                                            "--quiet",
                                            "--machine",
                                            machine.Dir().string(),
                                            "--answers",
                                            (machine.Dir() / "none.answers").string(),
                                            "primary",
                                            "--mode",
                                            "1024x768x256"};
  auto runInstall = [&] {
    const Clock::time_point start = Clock::now();
    const int status = RunQuietly(install);
    const double installMs = MillisSince(start);
    if (status != 0)
      throw std::runtime_error("kelmaris-host primary ended with " + std::to_string(status));
    return installMs;
  };
  const int mostPairs = std::max(pairs, kMostPairs);
  std::printf(
      "With detection (DOSBox svga_s3, real clock): kelmaris-host primary --mode 1024x768x256\n"
      "against 5000 ms + the same detection script alone through StartSession (started, as\n"
      "the install's, after 5000 ms of waiting), %d pairs in turn install first and session\n"
      "first (more, up to %d, while the median's 95%% interval holds the goal), after one\n"
      "warm-up install:\n",
      pairs, mostPairs);
  std::fflush(stdout);
  // The install's session starts after dialog 315's 5000 ms, in which the machine was idle;
  // the session alone starts after as long a wait (not timed), since a session started
  // right after another one runs about 6 ms faster (median of 25 pairs here, -15 to +25).
  auto runSessionAlone = [] {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kDialogWaitMs));
    return RunSessionAlone();
  };
  runInstall();  // warm-up: DOSBox and the files in the page cache; the script written
  std::vector<double> installs, sessions, overheads;
  // Pairs are added, kMorePairs at a time up to kMostPairs, while the median's 95% interval
  // still holds the goal: single pairs spread by 5 to 15 ms, so that 31 pairs may leave a
  // median of 6 ms and one of 11 equally likely; more pairs settle which side it is on.
  int wanted = pairs;
  for (int pair = 0; pair < wanted; ++pair) {
    double installMs = 0, sessionMs = 0;
    if (pair % 2 == 0) {
      installMs = runInstall();
      sessionMs = runSessionAlone();
    } else {
      sessionMs = runSessionAlone();
      installMs = runInstall();
    }
    installs.push_back(installMs);
    sessions.push_back(sessionMs);
    overheads.push_back(installMs - kDialogWaitMs - sessionMs);
    std::printf("  pair %2d: install %.1f ms, session alone %.1f ms, overhead %.1f ms\n", pair + 1,
                installMs, sessionMs, overheads.back());
    std::fflush(stdout);
    if (pair + 1 == wanted && wanted < mostPairs) {
      const Spread interval = MedianInterval(overheads);
      if (interval.min < kDetectionGoalMs && interval.max >= kDetectionGoalMs) {
        wanted = std::min(wanted + kMorePairs, mostPairs);
        std::printf(
            "  (the median's 95%% interval, %.1f to %.1f ms, holds the goal: pairs up to "
            "%d)\n",
            interval.min, interval.max, wanted);
      }
    }
  }
  const Spread install_ = SpreadOf(installs);
  const Spread session = SpreadOf(sessions);
  const Spread overhead = SpreadOf(overheads);
  const bool ok = overhead.median < kDetectionGoalMs;
  met = met && ok;
  const std::string header = "(ms, " + std::to_string(overheads.size()) + " pairs)";
  std::printf("  %-44s %9s %9s %9s\n", header.c_str(), "min", "median", "max");
  std::printf("  %-44s %9.1f %9.1f %9.1f\n", "install", install_.min, install_.median,
              install_.max);
  std::printf("  %-44s %9.1f %9.1f %9.1f\n", "the detection script alone", session.min,
              session.median, session.max);
  std::printf("  %-44s %9.1f %9.1f %9.1f   goal < 10 ms: %s\n",
              "overhead: install - 5000 ms - session, per pair", overhead.min, overhead.median,
              overhead.max, ok ? "met" : "NOT MET");
  return Slurp(machine.OnC("TALVEN/SVGADATA.PMI"));
}

// The callbacks of the calls without detection.
kelhost::EntryList* benchList = nullptr;
uint32_t GetEntries(InstallEntry** head, uint32_t, uint32_t) {
  *head = benchList->Head();
  return 0;
}
uint32_t ChooseFirst(TvWindow, ModeRecord* offered, uint32_t count, uint32_t) {
  if (count > 0)
    offered[0].chosen = 1;
  return 0;
}
uint32_t NoReader(TvWindow, const char*, void*) {
  return 1;
}
uint32_t NoAdapterReader(TvWindow, const char*, ConfigSelection*) {
  return 1;
}

// One read of the mode data file as the module reads it: open, size, one buffer, one read.
double ReadModeDataOnce() {
  const Clock::time_point start = Clock::now();
  TvFile file = 0;
  if (OpenFile("C:\\TALVEN\\SVGADATA.PMI", TV_OPEN_READ_EXISTING, &file) != 0)
    throw std::runtime_error("cannot open the mode data file");
  uint32_t size = 0;
  QueryFileSize(file, &size);
  std::vector<char> buffer(size + 1u);
  uint32_t actual = 0;
  ReadFile(file, buffer.data(), size, &actual);
  buffer[actual] = '\0';
  CloseFile(file);
  const double elapsed = MillisSince(start);
  if (actual != size)
    throw std::runtime_error("short read of the mode data file");
  return elapsed;
}

// ---- the lists and mode data of the runs without detection -------------------------------

// The sample's mode texts, in the package's order.
const char* const kSampleModes[] = {
    "640x480x16",   "640x480x256",   "640x480x65536",   "640x480x16777216",
    "800x600x16",   "800x600x256",   "800x600x65536",   "800x600x16777216",
    "1024x768x16",  "1024x768x256",  "1024x768x65536",  "1024x768x16777216",
    "1280x1024x16", "1280x1024x256", "1280x1024x65536", "1280x1024x16777216"};
const char* const kPlainEntries[] = {"SVGA display fonts", "SVGA display utilities",
                                     "Secondary display driver", "Secondary display fonts"};

enum class ListKind { kRealistic, kWorstCase, kNoHighRes };

const char* KindName(ListKind kind) {
  switch (kind) {
    case ListKind::kRealistic:
      return "realistic";
    case ListKind::kWorstCase:
      return "worst case";
    case ListKind::kNoHighRes:
      return "no high-res";
  }
  return "";
}

// A host list of `size` entries (at least 6).
//  realistic:   the head, the sample's mode texts in turn from 1024x768x16, four plain
//               entries: some supported, the requested mode among the first;
//  worst case:  the head, then texts as long as a record holds, unsupported by one colour
//               and parsed to their ends, and only the last entry the requested mode, so
//               that the request's search walks the whole list;
//  no high-res: for hardware without a high-resolution mode: texts that are high-resolution
//               by their words ("1.0 MB") though their numbers are a detected mode's, or
//               that fit no detected resolution: none supported.
std::vector<kelhost::PackageEntry> HostList(ListKind kind, size_t size) {
  std::vector<kelhost::PackageEntry> list = {{"SVGA", std::nullopt}};
  char text[80];
  switch (kind) {
    case ListKind::kRealistic:
      for (size_t i = 0; list.size() < size - std::size(kPlainEntries); ++i) {
        const char* mode = kSampleModes[(8 + i) % std::size(kSampleModes)];
        list.push_back({std::string(mode) + " entry", mode});
      }
      for (const char* plain : kPlainEntries)
        list.push_back({plain, std::nullopt});
      break;
    case ListKind::kWorstCase:
      for (size_t i = 0; list.size() < size - 1; ++i) {
        std::snprintf(text, sizeof(text), "%ux%ux%u colours, on a large monitor at 72 Hz, %04zu",
                      1024u, 768u, 257u + static_cast<unsigned>(i % 7), i % 10000);
        list.push_back({"unsupported", std::string(text).substr(0, 63)});
      }
      list.push_back({"requested", "1024x768x256"});
      break;
    case ListKind::kNoHighRes:
      // Half of them the numbers of a detected mode (the first of every table) but a
      // one-megabyte mode by their words, so that the text test runs for every one.
      for (size_t i = 0; list.size() < size; ++i) {
        if (i % 2 == 0) {
          std::snprintf(text, sizeof(text), "320x240x16 (1.0 MB) %04zu", i % 10000);
        } else {
          std::snprintf(text, sizeof(text), "%ux%ux16", static_cast<unsigned>(1100 + i % 31), 900u);
        }
        list.push_back({"unsupported", text});
      }
      break;
  }
  return list;
}

// A mode data file of `count` entries: for hardware with high-resolution modes, the S3
// adapter's 42 and more; for hardware without, modes narrower than 1024 only.
std::string ModeDataFile(bool highRes, size_t count) {
  std::vector<std::string> modes;
  if (highRes) {
    for (size_t at = 0; (at = std::string_view(kS3ModeData).find(": ", at)) != std::string::npos;) {
      at += 2;
      modes.emplace_back(std::string_view(kS3ModeData)
                             .substr(at, std::string_view(kS3ModeData).find('.', at) - at));
    }
    // "1024x768x256" first, so that a table of one supports the request.
    std::rotate(modes.begin(), std::find(modes.begin(), modes.end(), "1024x768x256"), modes.end());
    const char* const colours[] = {"16", "256", "32K", "64K", "16M"};
    for (unsigned width = 1400; modes.size() < count; width += 8) {
      for (const char* c : colours)
        modes.push_back(std::to_string(width) + "x" + std::to_string(width * 3 / 4) + "x" + c);
    }
  } else {
    const char* const colours[] = {"16", "256", "32K", "64K", "16M", "4"};
    for (unsigned width = 320; modes.size() < count; width += 16) {
      for (const char* c : colours)
        modes.push_back(std::to_string(width) + "x" + std::to_string(width * 3 / 4) + "x" + c);
    }
  }
  modes.resize(count);
  std::string file;
  for (const std::string& mode : modes)
    file += "Graphics Mode: " + mode + ".\r\n";
  return file;
}

// ---- the calls without detection -----------------------------------------------------------

struct CallFigures {
  Spread call, read, overhead;  // us
  Spread own;                   // call - 2 reads: the module's work beside its two reads
  uint32_t rc = 0;
  int pairs = 0;
};

// The module loaded once in a machine of its own, its first call made; then pairs of one
// DEFAULT_PRIMARY call and one read of the mode data file, in turn first and second.
class LoadedModule {
 public:
  LoadedModule()
      : machine_(
            "[clock]\nmode = \"virtual\"\n"
            "[ui]\nfrontend = \"script\"\n"
            // The detection deletes the mode data file before the session: the session
            // puts the file that SVGA.EXE would write back in its place.
            "[session]\nbackend = \"command\"\n"
            "command = [\"/bin/cp\", \"@DIR@/SVGADATA.SAV\", "
            "\"@DIR@/drives/C/TALVEN/SVGADATA.PMI\"]\n") {
    WriteText(machine_.OnC("TALVEN/SVGA.EXE"), "stand-in\r\n");
    WriteText(machine_.Dir() / "SVGADATA.SAV", kS3ModeData);
    talven::SelectMachine(machine_.Dir());
    std::string error;
    if (!talven::ui::ConfigureFrontEnd({"script", machine_.Dir() / "none.answers", ""}, error))
      throw std::runtime_error(error);
    if (talven::LoadModuleFromHostPath(kBin / "KELMARIS.DLL", &module_) != 0)
      throw std::runtime_error("cannot load KELMARIS.DLL");
    void* procedure = nullptr;
    if (QueryProcAddress(module_, KELMARIS_ORDINAL_DEFAULT_PRIMARY, nullptr, &procedure) != 0)
      throw std::runtime_error("no DEFAULT_PRIMARY");
    primary_ = reinterpret_cast<KelmarisEntryPointFn>(procedure);
    std::memset(&params_, 0, sizeof(params_));
    params_.GetInstallEntries = GetEntries;
    params_.ChooseMode = ChooseFirst;
    params_.ReadMonitorConfig = NoReader;
    params_.ReadAdapterConfig = NoAdapterReader;
    params_.requestedMode = "1024x768x256";
    // The first call detects (ForceDetection); every later one reads the file and goes on.
    const std::optional<kelhost::Package> package =
        kelhost::LoadPackage(machine_.Dir() / "package" / "package.toml", error);
    if (!package)
      throw std::runtime_error(error);
    samplePrimary_ = package->primary;
    kelhost::EntryList list(samplePrimary_);
    benchList = &list;
    if (const uint32_t rc = primary_(TV_DESKTOP, &params_); rc != 0)
      throw std::runtime_error("the first call returned " + std::to_string(rc));
    benchList = nullptr;
  }
  ~LoadedModule() { FreeModule(module_); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::vector<kelhost::PackageEntry>& SamplePrimary() const { return samplePrimary_; }
  fs::path ModeDataFile() const { return machine_.OnC("TALVEN/SVGADATA.PMI"); }

  CallFigures Measure(const std::vector<kelhost::PackageEntry>& entries,
                      const std::string& modeData, int pairs) {
    WriteText(machine_.OnC("TALVEN/SVGADATA.PMI"), modeData);
    std::vector<double> calls, reads, overheads, owns;
    CallFigures figures;
    // Warm-up pairs first, not counted, for kWarmUp at least: on this virtual machine a CPU
    // that has been idle (the part with detection sleeps for seconds at a time) runs at
    // about two thirds of its speed for a while once it is busy again, calls and reads
    // alike, and the first rows would show that state rather than the code's cost.
    const Clock::time_point warmUntil = Clock::now() + kWarmUp;
    for (int pair = -1; pair < pairs; ++pair) {  // pair -1: a warm-up, not counted
      // A fresh list for every call (the host's work, not timed): the call rewrites it.
      kelhost::EntryList list(entries);
      benchList = &list;
      double callUs = 0, readUs = 0;
      uint32_t rc = 0;
      auto call = [&] {
        const Clock::time_point start = Clock::now();
        rc = primary_(TV_DESKTOP, &params_);
        callUs = MillisSince(start) * 1000;
      };
      if (pair % 2 == 0) {
        call();
        readUs = ReadModeDataOnce() * 1000;
      } else {
        readUs = ReadModeDataOnce() * 1000;
        call();
      }
      benchList = nullptr;
      if (pair < 0) {
        figures.rc = rc;
        if (Clock::now() < warmUntil)
          --pair;  // another warm-up pair
        continue;
      }
      if (rc != figures.rc)
        throw std::runtime_error("a call returned " + std::to_string(rc) + " after " +
                                 std::to_string(figures.rc));
      calls.push_back(callUs);
      reads.push_back(readUs);
      overheads.push_back(callUs - readUs);
      owns.push_back(callUs - 2 * readUs);
    }
    figures.call = SpreadOf(calls);
    figures.read = SpreadOf(reads);
    figures.overhead = SpreadOf(overheads);
    figures.own = SpreadOf(owns);
    figures.pairs = pairs;
    return figures;
  }

 private:
  BenchMachine machine_;
  TvModule module_ = 0;
  KelmarisEntryPointFn primary_ = nullptr;
  HostParams params_;
  std::vector<kelhost::PackageEntry> samplePrimary_;
};

size_t CountModes(const std::string& modeData) {
  size_t modes = 0;
  for (size_t at = modeData.find("Graphics Mode"); at != std::string::npos;
       at = modeData.find("Graphics Mode", at + 1)) {
    ++modes;
  }
  return modes;
}

void PrintCallRow(const char* what, size_t entries, size_t modes, const CallFigures& f,
                  double goalUs, bool& met) {
  const bool ok = f.overhead.median < goalUs;
  met = met && ok;
  std::printf("  %-12s %6zu %5zu %5d %9.1f %8.1f %9.1f %9.1f %9.1f %8.1f %6s %8.0f %s\n", what,
              entries, modes, f.pairs, f.call.median, f.read.median, f.overhead.min,
              f.overhead.median, f.overhead.max, f.own.median, f.rc == 0 ? "0" : "0xFFFF", goalUs,
              ok ? "met" : "NOT MET");
  std::fflush(stdout);
}

// How dear a system call is on this machine now: the median of 20,001 fstat calls on the
// mode data file, in microseconds. On a virtual machine the same code runs at different
// speeds from one run to the next (the kernel's entry and the CPU alike); printed beside the
// figures, it tells which state a run met.
double FstatMedianUs(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot open " + file.string());
  std::vector<double> times;
  struct stat st;
  for (int i = 0; i < 20001; ++i) {
    const Clock::time_point start = Clock::now();
    ::fstat(fd, &st);
    times.push_back(MillisSince(start) * 1000);
  }
  ::close(fd);
  return Median(times);
}

// The floor of a read when the machine is busy and not slowed: the least median of short
// batches of reads made one after another for a second (the CPU kept busy throughout: one
// that waits is slow again for a while once it is busy), in microseconds.
double BusyReadFloorUs() {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  double least = std::numeric_limits<double>::infinity();
  do {
    std::vector<double> times;
    for (int i = 0; i < 101; ++i)
      times.push_back(ReadModeDataOnce() * 1000);
    least = std::min(least, Median(times));
  } while (Clock::now() < until);
  return least;
}

// Figures of a row measured while the machine was slowed down say more about the machine
// than about the code: the row is measured again, after a pause, at most kRetries times,
// for as long as disturbed(figures) finds that; disturbed prints what it saw, since those
// figures are not the row's. The row's figures are those of its first undisturbed
// measurement; when every one was disturbed, those of the one whose reads took least
// (readOf: the median of its reads, the floor measured beside the calls), the least
// disturbed: a spell may be at its worst in the last measurement, and which one is kept is
// decided by the floor, never by the calls' own times.
template <typename Measure, typename Disturbed, typename ReadOf>
auto MeasureUnslowed(Measure measure, Disturbed disturbed, ReadOf readOf,
                     std::chrono::milliseconds pause) {
  auto figures = measure();
  auto leastDisturbed = figures;
  for (int measurements = 1; disturbed(figures); ++measurements) {
    if (measurements > kRetries) {
      std::printf("  (kept: the least disturbed of %d measurements, one read %.1f us)\n",
                  measurements, readOf(leastDisturbed));
      return leastDisturbed;
    }
    std::this_thread::sleep_for(pause);
    figures = measure();
    if (readOf(figures) < readOf(leastDisturbed))
      leastDisturbed = figures;
  }
  return figures;
}

// Returns whether every goal was met.
bool BenchWithoutDetection(int pairs, const std::string& modeData, bool scaling) {
  LoadedModule module;
  std::printf(
      "Without detection: DEFAULT_PRIMARY (later calls in one process) against one read of the\n"
      "mode data file, interleaved pairs; overhead = call - read per pair, min/median/max (us);\n"
      "own = call - 2 reads per pair, median: the module's work beside the two reads it makes\n"
      "  %-12s %6s %5s %5s %9s %8s %9s %9s %9s %8s %6s %8s\n",
      "list", "entries", "modes", "pairs", "call", "read", "ovh min", "ovh med", "ovh max", "own",
      "rc", "goal <");
  bool met = true;
  // The sample's row met the machine in its slow state when its reads' median took more
  // than kSlowState times the least that a busy second right after it shows: on this virtual
  // machine a process's first second or so often runs at about two thirds of the usual
  // speed (one fstat 1.2 to 1.4 us instead of 0.8 to 0.9), now and then past the warm-up
  // pairs. Such a row is measured again (at most kRetries times) and the figures set aside
  // are printed beside it; a machine that stays slow keeps the least slow of its figures,
  // and its verdict with them.
  struct SampleFigures {
    double fstatBefore, fstatAfter;
    CallFigures call;
  };
  const fs::path dataFile = module.ModeDataFile();
  auto measureSample = [&] {
    const double fstatBefore = FstatMedianUs(dataFile);
    const CallFigures call = module.Measure(module.SamplePrimary(), modeData, pairs);
    return SampleFigures{fstatBefore, FstatMedianUs(dataFile), call};
  };
  // Whether a busy second right after it shows the sample's reads as slowed; says so when.
  auto sampleSlowed = [](const char* when) {
    return [when](const SampleFigures& f) {
      const double floorUs = BusyReadFloorUs();
      if (f.call.read.median <= kSlowState * floorUs)
        return false;
      std::printf(
          "  (sample slowed%s: one read %.1f us, %.2f times the least of a busy second after; "
          "overhead %.1f us; one fstat %.2f us before, %.2f after)\n",
          when, f.call.read.median, f.call.read.median / floorUs, f.call.overhead.median,
          f.fstatBefore, f.fstatAfter);
      return true;
    };
  };
  // Prints the sample's row; returns whether it met its goal.
  auto printSample = [&](const char* what, const SampleFigures& f) {
    bool rowMet = true;
    PrintCallRow(what, module.SamplePrimary().size(), CountModes(modeData), f.call, 10.0, rowMet);
    std::printf(
        "  (this machine meanwhile: one fstat %.2f us before the sample's pairs, %.2f after)\n",
        f.fstatBefore, f.fstatAfter);
    return rowMet;
  };
  auto sampleRead = [](const SampleFigures& f) { return f.call.read.median; };
  // The busy second of the check is pause enough before a measurement again.
  constexpr std::chrono::milliseconds kNoPause{0};
  const SampleFigures sample =
      MeasureUnslowed(measureSample, sampleSlowed(""), sampleRead, kNoPause);
  bool sampleMet = printSample("sample", sample);
  if (!scaling)
    return sampleMet;
  // A row whose floor (the median of its reads) took more than kDisturbed times the sample's
  // was measured while the machine was slowed down: on this virtual machine spells of a few
  // seconds come now and then in which one read takes 3 to 9 times as long as before and
  // after, and the call with it. Such a row is measured again after a second (at most
  // kRetries times), and the figures set aside are printed beside it. The long lists leave
  // their reads up to about twice the sample's (their lists push the file's pages out of the
  // caches), which the threshold leaves alone.
  const double referenceRead = sample.call.read.median;
  for (ListKind kind : {ListKind::kRealistic, ListKind::kWorstCase, ListKind::kNoHighRes}) {
    for (size_t entries : {10, 128, 1000, 10000}) {
      const std::vector<kelhost::PackageEntry> list = HostList(kind, entries);
      for (size_t modes : {1, 42, 128}) {
        const std::string file = ModeDataFile(kind != ListKind::kNoHighRes, modes);
        // Fewer pairs for the long lists, whose calls take longer: at least 31.
        const int listPairs = std::max(31, std::min(pairs, static_cast<int>(200000 / entries)));
        const CallFigures figures = MeasureUnslowed(
            [&] { return module.Measure(list, file, listPairs); },
            [&](const CallFigures& f) {
              if (f.read.median <= kDisturbed * referenceRead)
                return false;
              std::printf(
                  "  (%s %zu x %zu disturbed: one read %.1f us, %.1f times the sample's; "
                  "overhead %.1f us)\n",
                  KindName(kind), entries, modes, f.read.median, f.read.median / referenceRead,
                  f.overhead.median);
              return true;
            },
            [](const CallFigures& f) { return f.read.median; }, std::chrono::seconds(1));
        PrintCallRow(KindName(kind), entries, modes, figures, 1000.0, met);
      }
    }
  }
  // The slow state may also last for many seconds, through the busy second after the
  // sample: then every row of the first seconds reads slowly, and the machine's floor is
  // seen only later. A sample slowed against a busy second after the scaling rows is
  // measured again here (at most kRetries + 1 times, by the same rule), and that
  // measurement is the sample's.
  if (sampleSlowed(", seen after the scaling rows")(sample)) {
    const SampleFigures again =
        MeasureUnslowed(measureSample, sampleSlowed(" at the end"), sampleRead, kNoPause);
    sampleMet = printSample("sample again", again);
  }
  return met && sampleMet;
}

int Main(int argc, char** argv) {
  // Single pairs of the detection spread with a standard deviation of 5 to 15 ms from run
  // to run (the DOS session's own run, on both sides of a pair): the median of 31 pairs is
  // good to 1.5 to 3.5 ms (its standard error), that of 15 to 2 to 5.
  int runs = 31;
  int pairs = 1001;
  bool dosbox = true;
  bool scaling = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(9, std::atoi(argv[++i]));
    } else if (arg == "--pairs" && i + 1 < argc) {
      pairs = std::max(15, std::atoi(argv[++i]));
    } else if (arg == "--no-dosbox") {
      dosbox = false;
    } else if (arg == "--no-scaling") {
      scaling = false;
    } else {
      std::fprintf(stderr,
                   "usage: bench_primary [--runs N (>= 9)] [--pairs N (>= 15)] [--no-dosbox] "
                   "[--no-scaling]\n");
      return 2;
    }
  }
  // DOSBox without a window, here and in the kelmaris-host it runs.
  setenv("DISPLAY", "", 1);
  bool met = true;
  std::string modeData = kS3ModeData;
  if (dosbox) {
    modeData = BenchWithDetection(runs, met);
    std::printf("\n");
  }
  met = BenchWithoutDetection(pairs, modeData, scaling) && met;
  std::printf("%s\n", met ? "goals met" : "goals NOT met");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_primary: %s\n", e.what());
    return 1;
  }
}
