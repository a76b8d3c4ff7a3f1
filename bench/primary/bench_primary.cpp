// bench_primary: the primary install as ratio goals, each measured side by side in one run
// (bench/ratio_goals.h; scripts/bench-primary.sh builds and runs it; docs/bench-primary.md
// has the goals and figures).
//
// Without detection, in a process that loaded KELMARIS.DLL once and made a first call: a
// DEFAULT_PRIMARY call (the mode data file there, the requested mode matched) against one
// plain read of the mode data file (open, fstat, a fresh buffer, read, close), for the
// sample's list and for host lists of 10,000 entries; for the worst-case list against two
// such reads and one pass of strlen over the mode text of every entry.
//
// With detection, on copies of the sample machine with the real clock and the dosbox
// backend (headless): kelmaris-host primary --mode 1024x768x256, from its start to its exit,
// against `sleep 5` (the 5000 ms that dialog 315 waits, alone); and 16 and 64 such installs
// at once, each on a machine of its own, against one install. Every install must end with
// result 0, its start-up files as they were and SVGA.EXE's mode data file written.
//
// Each side of a pair runs right after the other, in turn first and second (the four runs
// of an install round in an order that turns), so that both see the same load.
//
//   bench_primary [--processes N] [--pairs N] [--rounds N] [--no-dosbox] [--smoke]
//   bench_primary --calls MODE_DATA_FILE PAIRS   one measuring process (internal)
//   bench_primary --installs ROUNDS              one measuring process (internal)
//   bench_primary --profile MODE_DATA_FILE ROW PAIRS   one row's pairs, for valgrind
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
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/kelmaris-host/entry_list.h"
#include "apps/kelmaris-host/package.h"
#include "bench/plain_read.h"
#include "bench/ratio_goals.h"
#include "bench/stats.h"
#include "kelmaris/kelmaris.h"
#include "platform/os_services.h"
#include "platform/window_services.h"
#include "system/machine.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kBin = BENCH_BIN_DIR;
const fs::path kSample = fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
constexpr int kLeastProcesses = 3;
constexpr size_t kLongList = 10000;
constexpr int kWarmUpPairs = 101;  // unmeasured pairs of a calls process, before its first
const int kFleets[] = {16, 64};    // installs at once, each against one install

// What SVGA.EXE writes on DOSBox's S3 adapter (svga_s3), for runs without DOSBox.
const char kS3ModeData[] =
    "Graphics Mode: 320x200x4.\r\nGraphics Mode: 640x200x2.\r\nGraphics Mode: 320x200x16.\r\n"
    "Graphics Mode: 640x200x16.\r\nGraphics Mode: 640x350x16.\r\nGraphics Mode: 640x480x2.\r\n"
    "Graphics Mode: 640x480x16.\r\nGraphics Mode: 320x200x256.\r\nGraphics Mode: 640x400x256.\r\n"
    "Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x16.\r\nGraphics Mode: 800x600x256.\r\n"
    "Graphics Mode: 1024x768x16.\r\nGraphics Mode: 1024x768x256.\r\n"
    "Graphics Mode: 1280x1024x16.\r\nGraphics Mode: 1280x1024x256.\r\n"
    "Graphics Mode: 320x200x32768.\r\nGraphics Mode: 320x200x65536.\r\n"
    "Graphics Mode: 320x200x16777216.\r\nGraphics Mode: 640x480x32768.\r\n"
    "Graphics Mode: 640x480x65536.\r\nGraphics Mode: 640x480x16777216.\r\n"
    "Graphics Mode: 800x600x32768.\r\nGraphics Mode: 800x600x65536.\r\n"
    "Graphics Mode: 800x600x16777216.\r\nGraphics Mode: 1024x768x32768.\r\n"
    "Graphics Mode: 1024x768x65536.\r\nGraphics Mode: 320x240x256.\r\n"
    "Graphics Mode: 320x400x256.\r\nGraphics Mode: 320x480x256.\r\n"
    "Graphics Mode: 320x240x32768.\r\nGraphics Mode: 320x400x32768.\r\n"
    "Graphics Mode: 320x480x32768.\r\nGraphics Mode: 640x400x32768.\r\n"
    "Graphics Mode: 320x240x65536.\r\nGraphics Mode: 320x400x65536.\r\n"
    "Graphics Mode: 320x480x65536.\r\nGraphics Mode: 640x400x65536.\r\n"
    "Graphics Mode: 320x240x16777216.\r\nGraphics Mode: 320x400x16777216.\r\n"
    "Graphics Mode: 320x480x16777216.\r\nGraphics Mode: 1152x864x256.\r\n"
    "Graphics Mode: 1152x864x32768.\r\nGraphics Mode: 1152x864x65536.\r\n"
    "Graphics Mode: 640x400x16777216.\r\nGraphics Mode: 848x480x256.\r\n"
    "Graphics Mode: 848x480x32768.\r\nGraphics Mode: 848x480x65536.\r\n"
    "Graphics Mode: 848x480x16777216.\r\n";

const std::vector<bench::Goal>& CallGoals() {
  static const std::vector<bench::Goal> goals = {
      {"sample", "install call without detection, sample list / one plain read", 2.2, true},
      {"realistic", "install call, 10,000 realistic entries / one plain read", 5.0, true},
      {"worst", "install call, 10,000 worst-case entries / (2 plain reads + strlen pass)", 5.0,
       true}};
  return goals;
}

const std::vector<bench::Goal>& InstallGoals() {
  static const std::vector<bench::Goal> goals = {
      {"install", "whole install with detection / sleep 5", 1.02, true},
      {"fleet16", "16 installs at once on 16 machines / one install", 1.1, true},
      {"fleet64", "64 installs at once on 64 machines / one install", 1.1, true}};
  return goals;
}

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A temporary directory, removed with everything in it when this goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelmaris-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return dir_; }

 private:
  fs::path dir_;
};

// A machine directory: the sample's drive C: and package, a machine.toml of the bench's own
// ("@DIR@" in session stands for the machine directory), an empty answers file.
void MakeMachine(const fs::path& dir, std::string session) {
  for (size_t at; (at = session.find("@DIR@")) != std::string::npos;)
    session.replace(at, 5, dir.string());
  fs::create_directories(dir);
  fs::copy(kSample / "drives", dir / "drives", fs::copy_options::recursive);
  fs::copy(kSample / "package", dir / "package", fs::copy_options::recursive);
  WriteText(dir / "machine.toml",
            "boot_drive = \"C\"\n"
            "path = 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL'\n"
            "[drives]\nA = \"no-medium\"\nC = \"drives/C\"\n" +
                session);
  WriteText(dir / "none.answers", "");
}

// Starts a program with stdin, stdout and stderr on /dev/null.
pid_t SpawnQuietly(const std::vector<std::string>& argv) {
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
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// The exit status (-1 when it did not exit).
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of the sample machine that detects for real: the real clock, the dosbox backend on
// DOSBox's S3 adapter, this build's SVGA.EXE.
void MakeDosboxMachine(const fs::path& dir) {
  MakeMachine(dir,
              "[clock]\nmode = \"real\"\n"
              "[ui]\nfrontend = \"script\"\n"
              "[session]\nbackend = \"dosbox\"\ndosbox_machine = \"svga_s3\"\n");
  fs::copy_file(kBin / "dos" / "SVGA.EXE", dir / "drives/C/TALVEN/SVGA.EXE");
}

// kelmaris-host's primary install of 1024x768x256 on the machine in dir, without a word.
std::vector<std::string> InstallCommand(const fs::path& dir) {
  return {(kBin / "kelmaris-host").string(), "--quiet", "--machine", dir.string(),  "--answers",
          (dir / "none.answers").string(),   "primary", "--mode",    "1024x768x256"};
}

// ---- the calls without detection -------------------------------------------------------

// One plain read of the file (bench/plain_read.h); its first byte goes to sink.
volatile char sink;
void PlainRead(const char* file) {
  char first = 0;
  if (!bench::PlainRead(file, &first))
    throw std::runtime_error(std::string("cannot read ") + file);
  sink = first;
}

// strlen over the mode text of every entry of the list: the least any search of the
// host's list for the modes it offers touches.
void StrlenPass(const InstallEntry* entry) {
  size_t total = 0;
  for (; entry != nullptr; entry = entry->next) {
    if (entry->mode != nullptr)
      total += std::strlen(entry->mode);
  }
  sink = static_cast<char>(total);
}

// A walk of the list along next that reads every entry's mode pointer but not its text:
// what the list rewriting cannot do without, since the first plain entry lies behind
// every mode entry.
void NodeWalk(const InstallEntry* entry) {
  size_t plain = 0;
  for (; entry != nullptr; entry = entry->next)
    plain += entry->mode == nullptr;
  sink = static_cast<char>(plain);
}

// The sample's mode texts, in the package's order.
const char* const kSampleModes[] = {
    "640x480x16",   "640x480x256",   "640x480x65536",   "640x480x16777216",
    "800x600x16",   "800x600x256",   "800x600x65536",   "800x600x16777216",
    "1024x768x16",  "1024x768x256",  "1024x768x65536",  "1024x768x16777216",
    "1280x1024x16", "1280x1024x256", "1280x1024x65536", "1280x1024x16777216"};
const char* const kPlainEntries[] = {"SVGA display fonts", "SVGA display utilities",
                                     "Secondary display driver", "Secondary display fonts"};

// A host list of `size` entries:
//  realistic:  the head, the sample's mode texts in turn from 1024x768x16, four plain
//              entries: some supported, the requested mode among the first;
//  worst case: the head, then texts as long as a record holds, unsupported by one colour
//              and parsed to their ends, and only the last entry the requested mode, so
//              that the request's search walks the whole list.
std::vector<kelhost::PackageEntry> HostList(bool worstCase, size_t size) {
  std::vector<kelhost::PackageEntry> list = {{"SVGA", std::nullopt}};
  if (!worstCase) {
    for (size_t i = 0; list.size() < size - std::size(kPlainEntries); ++i) {
      const char* mode = kSampleModes[(8 + i) % std::size(kSampleModes)];
      list.push_back({std::string(mode) + " entry", mode});
    }
    for (const char* plain : kPlainEntries)
      list.push_back({plain, std::nullopt});
    return list;
  }
  char text[80];
  for (size_t i = 0; list.size() < size - 1; ++i) {
    std::snprintf(text, sizeof(text), "%ux%ux%u colours, on a large monitor at 72 Hz, %04zu", 1024u,
                  768u, 257u + static_cast<unsigned>(i % 7), i % 10000);
    list.push_back({"unsupported", std::string(text).substr(0, 63)});
  }
  list.push_back({"requested", "1024x768x256"});
  return list;
}

// The callbacks of the calls.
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

// The module loaded once in a machine of its own (the command backend, whose session puts
// the mode data file in place), its first call made: it always detects.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& modeData) {
    MakeMachine(dir_.Path(),
                "[clock]\nmode = \"virtual\"\n"
                "[ui]\nfrontend = \"script\"\n"
                // The detection deletes the mode data file before the session: the session
                // puts the file that SVGA.EXE wrote back in its place.
                "[session]\nbackend = \"command\"\n"
                "command = [\"/bin/cp\", \"@DIR@/SVGADATA.SAV\", "
                "\"@DIR@/drives/C/TALVEN/SVGADATA.PMI\"]\n");
    WriteText(dir_.Path() / "drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    WriteText(dir_.Path() / "SVGADATA.SAV", modeData);
    talven::SelectMachine(dir_.Path());
    std::string error;
    if (!talven::ui::ConfigureFrontEnd({"script", dir_.Path() / "none.answers", ""}, error))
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
    const std::optional<kelhost::Package> package =
        kelhost::LoadPackage(dir_.Path() / "package" / "package.toml", error);
    if (!package)
      throw std::runtime_error(error);
    samplePrimary_ = package->primary;
    if (const uint32_t rc = Call(samplePrimary_); rc != 0)
      throw std::runtime_error("the first call returned " + std::to_string(rc));
  }
  ~LoadedModule() { FreeModule(module_); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::vector<kelhost::PackageEntry>& SamplePrimary() const { return samplePrimary_; }
  std::string ModeDataFile() const {
    return (dir_.Path() / "drives/C/TALVEN/SVGADATA.PMI").string();
  }

  // One pair: a call and its floor, in turn first and second, each on a fresh copy of the
  // list; the call's time in microseconds goes to *micros, the floor's to *floorMicros.
  // Returns the call's result.
  //
  // Each side makes its copy right before its clock starts and drops it after the clock
  // stops. A host calls the module right after it has built or read its list, so the call
  // is measured on a list just made; the floor is measured in the same state, whether it
  // reads its list (the strlen pass) or not (the plain reads). Were both copies made up
  // front, one side would run on the older copy: at 10,000 entries a copy is about 3 MB
  // (a 256-byte name block per entry), more than a core's cache, so that side's list would
  // have been pushed out by the other copy, and the ratio would measure the cache, not
  // the code.
  template <typename Floor>
  uint32_t Pair(const std::vector<kelhost::PackageEntry>& entries, int pair, Floor floor,
                double* micros, double* floorMicros) {
    uint32_t rc = 0;
    auto timedCall = [&] {
      kelhost::EntryList list(entries);
      benchList = &list;
      const Clock::time_point start = Clock::now();
      rc = primary_(TV_DESKTOP, &params_);
      *micros = MicrosSince(start);
      benchList = nullptr;
    };
    auto timedFloor = [&] {
      kelhost::EntryList list(entries);
      const Clock::time_point start = Clock::now();
      floor(list.Head());
      *floorMicros = MicrosSince(start);
    };
    if (pair % 2 == 0) {
      timedCall();
      timedFloor();
    } else {
      timedFloor();
      timedCall();
    }
    return rc;
  }

 private:
  uint32_t Call(const std::vector<kelhost::PackageEntry>& entries) {
    kelhost::EntryList list(entries);
    benchList = &list;
    const uint32_t rc = primary_(TV_DESKTOP, &params_);
    benchList = nullptr;
    return rc;
  }

  TempDir dir_;
  TvModule module_ = 0;
  KelmarisEntryPointFn primary_ = nullptr;
  HostParams params_;
  std::vector<kelhost::PackageEntry> samplePrimary_;
};

// The rows of the calls' goals: each goal's list and its number of pairs.
struct CallRow {
  const char* goal;
  std::vector<kelhost::PackageEntry> list;
  int pairs;
  bool worstCase;
};
std::vector<CallRow> CallRows(const LoadedModule& module, int samplePairs) {
  // The long lists' calls take ten to a hundred times the sample's: fewer pairs.
  const int longPairs = std::max(3, samplePairs / 4);
  return {{"sample", module.SamplePrimary(), samplePairs, false},
          {"realistic", HostList(false, kLongList), longPairs, false},
          {"worst", HostList(true, kLongList), longPairs, true}};
}

// Under valgrind (callgrind, cachegrind): the pairs of one row, as a measuring process
// makes them, without warm-up and with nothing reported; the call, the floor and the
// lists' copies are told apart by their functions (DEFAULT_PRIMARY, PlainRead, StrlenPass,
// kelhost::EntryList::EntryList).
int ProfileCalls(const std::string& modeDataFile, const std::string& goal, int pairs) {
  LoadedModule module(Slurp(modeDataFile));
  const std::string file = module.ModeDataFile();
  for (const CallRow& row : CallRows(module, 1)) {
    if (row.goal != goal)
      continue;
    double call = 0, floor = 0;
    for (int pair = 0; pair < pairs; ++pair) {
      const uint32_t rc = module.Pair(
          row.list, pair,
          [&](const InstallEntry* head) {
            PlainRead(file.c_str());
            if (row.worstCase) {
              PlainRead(file.c_str());
              StrlenPass(head);
            }
          },
          &call, &floor);
      if (rc != 0)
        throw std::runtime_error("the call returned " + std::to_string(rc));
    }
    return 0;
  }
  throw std::runtime_error("no row " + goal);
}

// One measuring process of the calls: every ratio reported as it is taken, what the
// calls took printed on standard error.
int MeasureCalls(const std::string& modeDataFile, int samplePairs) {
  LoadedModule module(Slurp(modeDataFile));
  const std::string file = module.ModeDataFile();
  auto oneRead = [&](const InstallEntry*) { PlainRead(file.c_str()); };
  auto twoReadsAndStrlen = [&](const InstallEntry* head) {
    PlainRead(file.c_str());
    PlainRead(file.c_str());
    StrlenPass(head);
  };
  for (const CallRow& row : CallRows(module, samplePairs)) {
    double call = 0, floor = 0;
    // Not measured: the list's pages, the file and the module's code warm.
    for (int pair = 0; pair < std::min(kWarmUpPairs, row.pairs); ++pair)
      module.Pair(row.list, pair, oneRead, &call, &floor);
    std::vector<double> calls, floors, passes;
    for (int pair = 0; pair < row.pairs; ++pair) {
      const uint32_t rc = row.worstCase
                              ? module.Pair(row.list, pair, twoReadsAndStrlen, &call, &floor)
                              : module.Pair(row.list, pair, oneRead, &call, &floor);
      if (rc != 0) {
        bench::ReportFailure(row.goal, "the call returned " + std::to_string(rc));
        break;
      }
      bench::ReportRatio(row.goal, call / floor);
      calls.push_back(call);
      floors.push_back(floor);
    }
    // Shown beside them, no goal: what the strlen pass over this list takes alone, and a
    // walk of its nodes alone; each on a copy just made, as in the pairs.
    std::vector<double> walks;
    for (int pass = 0; pass < std::min(row.pairs, 101); ++pass) {
      {
        kelhost::EntryList list(row.list);
        const Clock::time_point start = Clock::now();
        StrlenPass(list.Head());
        passes.push_back(MicrosSince(start));
      }
      kelhost::EntryList list(row.list);
      const Clock::time_point start = Clock::now();
      NodeWalk(list.Head());
      walks.push_back(MicrosSince(start));
    }
    std::fprintf(stderr,
                 "  %-9s %6zu entries, %5d pairs: call %.1f us, floor %.1f us; strlen pass "
                 "alone %.1f us, node walk alone %.1f us (medians)\n",
                 row.goal, row.list.size(), row.pairs, bench::Median(calls), bench::Median(floors),
                 bench::Median(passes), bench::Median(walks));
  }
  return 0;
}

// ---- the installs with detection -------------------------------------------------------

// The machines of one install process: one for the single install and one for each of
// the installs at once, each a copy of the sample with this build's SVGA.EXE.
class InstallMachines {
 public:
  InstallMachines() {
    const int count = 1 + *std::max_element(std::begin(kFleets), std::end(kFleets));
    for (int i = 0; i < count; ++i) {
      const fs::path dir = dir_.Path() / ("machine-" + std::to_string(i));
      MakeDosboxMachine(dir);
      machines_.push_back(dir);
    }
    configSys_ = Slurp(kSample / "drives/C/CONFIG.SYS");
    autoexec_ = Slurp(kSample / "drives/C/AUTOEXEC.BAT");
  }

  // Machines first to first + count installed at once (or one alone); the seconds from
  // the first start to the last end. What went wrong goes to *failure.
  double InstallAtOnce(size_t first, size_t count, std::string* failure) const {
    for (size_t i = first; i < first + count; ++i)
      fs::remove(machines_[i] / "drives/C/TALVEN/SVGADATA.PMI");
    const Clock::time_point start = Clock::now();
    std::vector<pid_t> pids;
    for (size_t i = first; i < first + count; ++i)
      pids.push_back(SpawnQuietly(InstallCommand(machines_[i])));
    std::vector<int> statuses;
    for (pid_t pid : pids)
      statuses.push_back(WaitFor(pid));
    const double seconds = MicrosSince(start) / 1e6;
    for (size_t i = 0; i < count && failure->empty(); ++i) {
      if (statuses[i] != 0)
        *failure = "an install ended with status " + std::to_string(statuses[i]);
      else
        *failure = Check(machines_[first + i]);
    }
    return seconds;
  }

 private:
  // What a successful install leaves: SVGA.EXE's file, the start-up files as they were,
  // no copy of them and no record left.
  std::string Check(const fs::path& dir) const {
    const fs::path c = dir / "drives/C";
    if (Slurp(c / "TALVEN/SVGADATA.PMI").find("Graphics Mode: 1024x768x256.") == std::string::npos)
      return "no mode data file from SVGA.EXE in " + dir.string();
    if (Slurp(c / "CONFIG.SYS") != configSys_ || Slurp(c / "AUTOEXEC.BAT") != autoexec_)
      return "start-up files changed in " + dir.string();
    for (const char* left : {"TALVEN/CONFIG.DSP", "TALVEN/AUTOEXEC.DSP", "TALVEN/STARTUP.DSP"}) {
      if (fs::exists(c / left))
        return std::string(left) + " left in " + dir.string();
    }
    return "";
  }

  TempDir dir_;
  std::vector<fs::path> machines_;
  std::string configSys_, autoexec_;
};

// One measuring process of the installs: rounds of sleep 5, one install and the installs
// at once, in an order that turns from round to round.
int MeasureInstalls(int rounds) {
  const InstallMachines machines;
  std::string failure;
  machines.InstallAtOnce(0, 1, &failure);  // not measured: DOSBox and the files in the cache
  if (!failure.empty()) {
    for (const bench::Goal& goal : InstallGoals())
      bench::ReportFailure(goal.id, failure);
    return 0;
  }
  const std::vector<std::string> sleep5 = {"sleep", "5"};
  const size_t runs = 2 + std::size(kFleets);
  std::vector<std::vector<double>> seconds(runs);
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> took(runs);
    for (size_t step = 0; step < runs; ++step) {
      const size_t run = (static_cast<size_t>(round) + step) % runs;
      if (run == 0) {
        const Clock::time_point start = Clock::now();
        WaitFor(SpawnQuietly(sleep5));
        took[run] = MicrosSince(start) / 1e6;
      } else if (run == 1) {
        took[run] = machines.InstallAtOnce(0, 1, &failure);
      } else {
        took[run] = machines.InstallAtOnce(1, static_cast<size_t>(kFleets[run - 2]), &failure);
      }
      seconds[run].push_back(took[run]);
    }
    if (!failure.empty()) {
      for (const bench::Goal& goal : InstallGoals())
        bench::ReportFailure(goal.id, failure);
      return 0;
    }
    bench::ReportRatio("install", took[1] / took[0]);
    for (size_t fleet = 0; fleet < std::size(kFleets); ++fleet)
      bench::ReportRatio("fleet" + std::to_string(kFleets[fleet]), took[2 + fleet] / took[1]);
  }
  std::fprintf(stderr,
               "  %d rounds: sleep 5 %.3f s, one install %.3f s, %d at once %.3f s, %d at once "
               "%.3f s (medians)\n",
               rounds, bench::Median(seconds[0]), bench::Median(seconds[1]), kFleets[0],
               bench::Median(seconds[2]), kFleets[1], bench::Median(seconds[3]));
  return 0;
}

// ---- the run ---------------------------------------------------------------------------

bool DosboxInstalled() {
  return WaitFor(SpawnQuietly({"dosbox", "--version"})) == 0;
}

int Main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  // DOSBox without a window, here and in every kelmaris-host it runs.
  setenv("DISPLAY", "", 1);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--calls")
    return MeasureCalls(args[1], std::stoi(args[2]));
  if (args.size() == 4 && args[0] == "--profile")
    return ProfileCalls(args[1], args[2], std::stoi(args[3]));
  if (args.size() == 2 && args[0] == "--installs")
    return MeasureInstalls(std::stoi(args[1]));

  int processes = kLeastProcesses;
  int pairs = 2001;
  int rounds = 5;
  bool dosbox = true;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--processes" && i + 1 < args.size()) {
      processes = std::max(kLeastProcesses, std::stoi(args[++i]));
    } else if (args[i] == "--pairs" && i + 1 < args.size()) {
      pairs = std::max(1, std::stoi(args[++i]));
    } else if (args[i] == "--rounds" && i + 1 < args.size()) {
      rounds = std::max(1, std::stoi(args[++i]));
    } else if (args[i] == "--no-dosbox") {
      dosbox = false;
    } else if (args[i] == "--smoke") {
      // The table's shape, not its figures: a few pairs, no DOSBox.
      pairs = 21;
      dosbox = false;
    } else {
      std::fprintf(stderr,
                   "usage: bench_primary [--processes N (>= 3)] [--pairs N] [--rounds N] "
                   "[--no-dosbox] [--smoke]\n");
      return 2;
    }
  }
  if (dosbox && !DosboxInstalled()) {
    std::fprintf(stderr, "bench_primary: DOSBox is not installed: no installs with detection\n");
    dosbox = false;
  }
  std::printf(
      "primary install: DEFAULT_PRIMARY calls in a process that loaded the module once, "
      "against\nplain reads of the mode data file%s; %d measuring processes one after "
      "another for each\n",
      dosbox ? ", and whole installs with detection against sleep 5 and\nagainst themselves "
               "at once on 16 and 64 machines"
             : "",
      processes);
  std::fflush(stdout);

  // SVGA.EXE's mode data file: from an install with detection (unmeasured), or as it is
  // written on DOSBox's S3 adapter.
  TempDir temp;
  const fs::path modeData = temp.Path() / "SVGADATA.PMI";
  WriteText(modeData, kS3ModeData);
  if (dosbox) {
    const fs::path machine = temp.Path() / "machine";
    MakeDosboxMachine(machine);
    if (WaitFor(SpawnQuietly(InstallCommand(machine))) != 0)
      throw std::runtime_error("the install that gives SVGA.EXE's mode data file failed");
    fs::copy_file(machine / "drives/C/TALVEN/SVGADATA.PMI", modeData,
                  fs::copy_options::overwrite_existing);
  }

  std::map<std::string, bench::GoalFigures> figures;
  std::vector<bench::Goal> goals = CallGoals();
  bench::RunMeasuringProcesses({self, "--calls", modeData.string(), std::to_string(pairs)},
                               processes, "calls without detection", CallGoals(), figures);
  if (dosbox) {
    goals.insert(goals.end(), InstallGoals().begin(), InstallGoals().end());
    bench::RunMeasuringProcesses({self, "--installs", std::to_string(rounds)}, processes,
                                 "installs", InstallGoals(), figures);
  }
  return bench::PrintGoalTable(goals, figures) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_primary: %s\n", e.what());
    return 2;
  }
}
