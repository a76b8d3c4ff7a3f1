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
// Runs alternate (install, session, install, session, ...; call, read, call, read, ...) so
// that both sides of a pair see the same machine load; the figures are medians.
//
//   bench_primary [--runs N] [--calls N] [--no-dosbox]
#include <fcntl.h>
#include <spawn.h>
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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/kelmaris-host/entry_list.h"
#include "apps/kelmaris-host/package.h"
#include "host/host_interface.h"
#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kBin = BENCH_BIN_DIR;
const fs::path kSample = fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
constexpr double kDialogWaitMs = 5000.0;  // dialog 315's wait before the detection thread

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

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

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
  explicit BenchMachine(const std::string& session) {
    std::string pattern = (fs::temp_directory_path() / "kelmaris-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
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

// Returns the mode data file SVGA.EXE left, for the part without detection.
std::string BenchWithDetection(int runs) {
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
  std::printf("With detection (DOSBox svga_s3, real clock), %d runs:\n", runs);
  std::fflush(stdout);
  std::vector<double> installs, sessions, overheads;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    const int status = RunQuietly(install);
    const double installMs = MillisSince(start);
    if (status != 0)
      throw std::runtime_error("kelmaris-host primary ended with " + std::to_string(status));
    // The install left the script; the same script runs alone.
    const double sessionMs = RunSessionAlone();
    installs.push_back(installMs);
    sessions.push_back(sessionMs);
    overheads.push_back(installMs - kDialogWaitMs - sessionMs);
    std::printf("  run %d: install %.1f ms, session alone %.1f ms\n", run + 1, installMs,
                sessionMs);
    std::fflush(stdout);
  }
  const double install_ = Median(installs);
  const double session = Median(sessions);
  std::printf("Medians:\n");
  std::printf("  install: kelmaris-host primary --mode 1024x768x256   %9.1f ms\n", install_);
  std::printf("  the detection script alone through StartSession      %9.1f ms\n", session);
  std::printf("  floor: 5000 ms wait + the session alone              %9.1f ms\n",
              kDialogWaitMs + session);
  std::printf("  overhead: install - floor (median of the pairs)      %9.1f ms   goal < 50 ms\n",
              Median(overheads));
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

void BenchWithoutDetection(int calls, const std::string& modeData) {
  // The first call's detection runs a session that changes nothing: the mode data file is
  // there already.
  BenchMachine machine(
      "[clock]\nmode = \"virtual\"\n"
      "[ui]\nfrontend = \"script\"\n"
      "[session]\nbackend = \"command\"\ncommand = \"/bin/true\"\n");
  WriteText(machine.OnC("TALVEN/SVGA.EXE"), "stand-in\r\n");
  WriteText(machine.OnC("TALVEN/SVGADATA.PMI"), modeData);
  talven::SelectMachine(machine.Dir());
  std::string error;
  if (!talven::ui::ConfigureFrontEnd({"script", machine.Dir() / "none.answers", ""}, error))
    throw std::runtime_error(error);
  const std::optional<kelhost::Package> package =
      kelhost::LoadPackage(machine.Dir() / "package" / "package.toml", error);
  if (!package)
    throw std::runtime_error(error);

  TvModule module = 0;
  if (talven::LoadModuleFromHostPath(kBin / "KELMARIS.DLL", &module) != 0)
    throw std::runtime_error("cannot load KELMARIS.DLL");
  void* procedure = nullptr;
  if (QueryProcAddress(module, ORDINAL_DEFAULT_PRIMARY, nullptr, &procedure) != 0)
    throw std::runtime_error("no DEFAULT_PRIMARY");
  const EntryPointFn primary = reinterpret_cast<EntryPointFn>(procedure);

  HostParams params;
  std::memset(&params, 0, sizeof(params));
  params.GetInstallEntries = GetEntries;
  params.ChooseMode = ChooseFirst;
  params.ReadMonitorConfig = NoReader;
  params.ReadAdapterConfig = NoAdapterReader;
  params.requestedMode = "1024x768x256";

  // The first call detects (ForceDetection); every later one reads the file and goes on.
  {
    kelhost::EntryList list(package->primary);
    benchList = &list;
    if (const uint32_t rc = primary(TV_DESKTOP, &params); rc != 0)
      throw std::runtime_error("the first call returned " + std::to_string(rc));
  }
  std::vector<double> callTimes, readTimes, overheads;
  for (int i = 0; i < calls; ++i) {
    // A fresh list for every call (the host's work, not timed): the call rewrites it.
    kelhost::EntryList list(package->primary);
    benchList = &list;
    const Clock::time_point start = Clock::now();
    const uint32_t rc = primary(TV_DESKTOP, &params);
    const double callMs = MillisSince(start);
    if (rc != 0)
      throw std::runtime_error("a call returned " + std::to_string(rc));
    const double readMs = ReadModeDataOnce();
    callTimes.push_back(callMs * 1000);
    readTimes.push_back(readMs * 1000);
    overheads.push_back((callMs - readMs) * 1000);
  }
  benchList = nullptr;
  FreeModule(module);

  size_t modes = 0;
  for (size_t at = modeData.find("Graphics Mode"); at != std::string::npos;
       at = modeData.find("Graphics Mode", at + 1)) {
    ++modes;
  }
  std::printf(
      "Without detection (later calls in one process, mode data file of %zu modes, %zu bytes), "
      "%d calls, medians:\n",
      modes, modeData.size(), calls);
  std::printf("  DEFAULT_PRIMARY, the whole call                     %9.1f us\n",
              Median(callTimes));
  std::printf("  one read of the mode data file                      %9.1f us\n",
              Median(readTimes));
  std::printf("  overhead: call - read (median of the pairs)         %9.1f us   goal < 1000 us\n",
              Median(overheads));
}

int Main(int argc, char** argv) {
  int runs = 5;
  int calls = 2000;
  bool dosbox = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--calls" && i + 1 < argc) {
      calls = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-dosbox") {
      dosbox = false;
    } else {
      std::fprintf(stderr, "usage: bench_primary [--runs N] [--calls N] [--no-dosbox]\n");
      return 2;
    }
  }
  // DOSBox without a window, here and in the kelmaris-host it runs.
  setenv("DISPLAY", "", 1);
  std::string modeData = kS3ModeData;
  if (dosbox) {
    modeData = BenchWithDetection(runs);
    std::printf("\n");
  }
  BenchWithoutDetection(calls, modeData);
  return 0;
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
