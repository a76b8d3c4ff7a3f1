// The dosbox session backend: DOSBox (Debian's dosbox package, 0.74-3) runs the session.
//
// A DOSBox is started first and the session's command given to it afterwards. The start
// makes a scratch directory and writes into it
//   dosbox.conf   the adapter, the speed, no sound, and an [autoexec] section that mounts
//                 every drive of the machine under its letter and the scratch directory's
//                 io/ folder under a spare letter, turns on DOSBox's secure mode (no
//                 further MOUNT or IMGMOUNT), writes io/READY.TXT and then reads io/GATE,
//                 a FIFO that holds the shell until the release;
//   io/GATE       that FIFO, held open here for writing, so that DOSBox's read of it waits
//                 (blocked in the host's read, DOSBox spends nothing while it waits);
// and starts DOSBox with that configuration, its HOME and working directory in the scratch
// directory so that it neither reads nor writes the user's own DOSBox files. The release
// writes
//   io/TVCLOCK.COM  a program that sets the session's date and time to the machine's now;
//   io/RUN.BAT    the wrapper: it runs the session's command, then writes the errorlevel
//                 it ended with as a decimal number into io/RESULT.TXT (DOSBox's shell has
//                 no variable for it; a chain of IF ERRORLEVEL tests from 255 down finds it);
// and opens the gate: the shell empties DOSBox's directory caches (files written on the
// host meanwhile are seen), runs TVCLOCK.COM, writes io/STARTED.TXT, makes the boot drive
// current and calls io/RUN.BAT. The session counts as started once io/STARTED.TXT exists;
// its result code is the number in io/RESULT.TXT.
//
// Usually the release follows the start at once. While a DosboxPreparation lives, a DOSBox
// is started ahead for the current machine and kept waiting at its gate; the next session
// on an equal machine is released in it, so that DOSBox's own start-up is over by then.
// docs/dos.md describes the whole.
#include "system/os/dosbox_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/clock.h"
#include "system/os/dosbox_sandbox.h"
#include "system/os/drive_links.h"
#include "system/os/handle_table.h"
#include "system/os/session_process.h"
#include "system/os/temporary_paths.h"
#include "system/os/text_checks.h"

extern char** environ;

namespace talven {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kConfigFile = "dosbox.conf";
constexpr const char* kLogFile = "dosbox.log";  // DOSBox's own output
constexpr const char* kIoFolder = "io";
constexpr const char* kWrapperFile = "RUN.BAT";
constexpr const char* kReadyFile = "READY.TXT";
constexpr const char* kGateFile = "GATE";
constexpr const char* kClockFile = "TVCLOCK.COM";
constexpr const char* kStartedFile = "STARTED.TXT";
constexpr const char* kResultFile = "RESULT.TXT";
constexpr int kHighestErrorlevel = 255;
// Set (to anything) in the environment, it keeps the scratch directories for a look at the
// generated files and DOSBox's output.
constexpr const char* kKeepVariable = "TALVEN_DOSBOX_KEEP";

// ---- texts ------------------------------------------------------------------------------

// A text that is put into a configuration line or a batch line must be one line: a line
// break in it would start a line of its own there, outside what the text was meant to be.
bool IsOneLine(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// In a batch file (and DOSBox's [autoexec] section is one) '%' introduces a parameter or
// variable; doubled it stands for itself.
std::string BatchLiteral(std::string_view text) {
  std::string result;
  for (char c : text) {
    result += c;
    if (c == '%')
      result += '%';
  }
  return result;
}

// The command the session runs. The usual request names the command interpreter with
// "/C command": DOSBox's own shell then runs the command. Any other program runs with its
// inputs as its command line. Nothing when the request cannot be put into one batch line.
std::optional<std::string> SessionCommand(const SessionLaunch& launch) {
  if (!IsOneLine(launch.program) || !IsOneLine(launch.inputs))
    return std::nullopt;
  std::string_view program = Trim(launch.program);
  std::string_view inputs = Trim(launch.inputs);
  if (program.empty())
    return std::nullopt;
  size_t separator = program.find_last_of("\\:");
  std::string name =
      Upper(separator == std::string_view::npos ? program : program.substr(separator + 1));
  if (name != "COMMAND.COM") {
    std::string command(program);
    if (!inputs.empty())
      command += " " + std::string(inputs);
    return command;
  }
  // Like COMMAND.COM itself, take "/C" with or without a blank before the command.
  if (inputs.size() < 2 || inputs[0] != '/' || (inputs[1] != 'C' && inputs[1] != 'c'))
    return std::nullopt;
  std::string_view command = Trim(inputs.substr(2));
  if (command.empty())
    return std::nullopt;
  return std::string(command);
}

// A drive letter that the machine does not use, for the scratch directory's io/ folder.
// Z: is DOSBox's own drive and is never mounted.
std::optional<char> SpareDrive(const MachineConfig& machine) {
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    if (!machine.drives.contains(letter))
      return letter;
  }
  return std::nullopt;
}

// Every drive with a medium can be mounted: its folder goes into a quoted, one-line mount
// command. Drives without a medium are left unmounted, so that DOS finds no drive there.
bool MachineCanBeMounted(const MachineConfig& machine) {
  auto boot = machine.drives.find(machine.bootDrive);
  if (boot == machine.drives.end() || boot->second.noMedium || machine.bootDrive == 'Z')
    return false;
  for (const auto& [letter, drive] : machine.drives) {
    if (drive.noMedium || letter == 'Z')
      continue;
    std::string folder = drive.folder.string();
    if (!IsOneLine(folder) || folder.find('"') != std::string::npos)
      return false;
  }
  for (const auto& [letter, dir] : machine.currentDirs) {
    if (!IsOneLine(dir))
      return false;
  }
  return IsOneLine(machine.path) && IsOneLine(machine.session.dosboxMachine) &&
         IsOneLine(machine.session.dosboxCycles);
}

std::string ConfigText(const MachineConfig& machine, const fs::path& ioFolder, char ioDrive) {
  const auto& session = machine.session;
  std::ostringstream conf;
  conf << "# Written by the TALVEN machine for one DOS session.\n"
       << "[sdl]\n"
       << "fullscreen=false\n"
       << "output=surface\n"
       << "autolock=false\n"
       << "waitonerror=false\n"  // an error must end DOSBox, not wait for a key
       << "priority=normal,normal\n"
       << "[dosbox]\n"
       << "machine=" << session.dosboxMachine << "\n"
       << "memsize=16\n";
  // No video memory line: DOSBox 0.74 has no setting for it (each machine type's adapter
  // has its own size, which machine.toml is checked against when it is read).
  conf << "[cpu]\n"
       << "core=auto\n"
       << "cycles=" << session.dosboxCycles
       << "\n"
       // Sound and the devices nobody here uses stay off: no audio device is opened.
       << "[mixer]\nnosound=true\n"
       << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
       << "[sblaster]\nsbtype=none\noplmode=none\n"
       << "[gus]\ngus=false\n"
       << "[midi]\nmpu401=none\nmididevice=none\n"
       << "[joystick]\njoysticktype=none\n"
       << "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
       << "[ipx]\nipx=false\n"
       << "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
       << "[autoexec]\n"
       << "@ECHO OFF\n";
  for (const auto& [letter, drive] : machine.drives) {
    if (drive.noMedium || letter == 'Z')
      continue;
    conf << "MOUNT " << letter << " \"" << BatchLiteral(drive.folder.string()) << "\"";
    if (letter == 'A' || letter == 'B')
      conf << " -t floppy";
    conf << "\n";
  }
  conf << "MOUNT " << ioDrive << " \"" << BatchLiteral(ioFolder.string()) << "\"\n";
  // From here on the session's own commands cannot reach further: DOSBox's secure mode
  // refuses MOUNT, IMGMOUNT and BOOT, so no batch file can mount a host folder of its own.
  conf << "Z:\\CONFIG.COM -securemode\n";
  // The machine's PATH first; Z:\ keeps DOSBox's own commands (MOUNT, MEM, ...) at hand.
  if (!machine.path.empty())
    conf << "SET PATH=" << BatchLiteral(machine.path) << ";Z:\\\n";
  // DOSBox's own COMSPEC names its Z: drive. Programs learn the boot drive from COMSPEC
  // (DOSBox answers INT 21h AX=3305h with C: whatever drive the machine boots from), so it
  // names the boot drive's command interpreter, as DOS sets it when CONFIG.SYS has no SHELL.
  conf << "SET COMSPEC=" << machine.bootDrive << ":\\COMMAND.COM\n";
  // Every drive's current directory as the machine sets it ([current_dirs]); CD with a
  // drive letter sets that drive's own without making it current.
  for (const auto& [letter, dir] : machine.currentDirs) {
    auto drive = machine.drives.find(letter);
    if (dir.empty() || drive == machine.drives.end() || drive->second.noMedium || letter == 'Z')
      continue;
    conf << "CD " << letter << ":\\" << BatchLiteral(dir) << "\n";
  }
  // The gate: TYPE reads the FIFO until its last writer closes it (the release), or an
  // empty file put in its place.
  conf << "ECHO ready >" << ioDrive << ":\\" << kReadyFile << "\n"
       << "TYPE " << ioDrive << ":\\" << kGateFile << "\n";
  // DOSBox keeps each drive's directories as it first read them: files made, changed or
  // removed on the host since then (the detection script, the start-up files' copies) are
  // seen only once its cache is emptied. RESCAN empties the current drive's.
  for (const auto& [letter, drive] : machine.drives) {
    if (!drive.noMedium && letter != 'Z')
      conf << letter << ":\nRESCAN >NUL\n";
  }
  conf << ioDrive << ":\nRESCAN >NUL\n" << ioDrive << ":\\" << kClockFile << "\n";
  // The screen is cleared before the session's command runs: DOSBox's banner and the
  // MOUNT lines above name folders of the host, which are nobody's business in the window.
  conf << "CLS\n";
  conf << "ECHO started >" << ioDrive << ":\\" << kStartedFile << "\n"
       << machine.bootDrive << ":\n"
       << "CALL " << ioDrive << ":\\" << kWrapperFile << "\n"
       << "EXIT\n";
  return conf.str();
}

// TVCLOCK.COM: sets the session's date (DOS, INT 21h AH=2Bh) and time (the BIOS tick count
// since midnight, INT 1Ah AH=01h: DOSBox 0.74's DOS does not set the time) to the machine's
// time at the release. A DOSBox that waited at its gate did not count the time: its clock
// stood still meanwhile. A date before 1980, which DOS cannot hold, is left as it was.
//   100  B4 2B        mov ah, 2Bh
//   102  8B 0E 1D 01  mov cx, [year]
//   106  8B 16 1F 01  mov dx, [month_day]      ; DH month, DL day
//   10A  CD 21        int 21h
//   10C  B4 01        mov ah, 01h
//   10E  8B 0E 21 01  mov cx, [ticks_high]
//   112  8B 16 23 01  mov dx, [ticks_low]
//   116  CD 1A        int 1Ah
//   118  B8 00 4C     mov ax, 4C00h
//   11B  CD 21        int 21h
//   11D  year, month_day, ticks_high, ticks_low: four words
std::string ClockProgram(int64_t machineMillis) {
  static const unsigned char kCode[] = {0xB4, 0x2B, 0x8B, 0x0E, 0x1D, 0x01, 0x8B, 0x16, 0x1F, 0x01,
                                        0xCD, 0x21, 0xB4, 0x01, 0x8B, 0x0E, 0x21, 0x01, 0x8B, 0x16,
                                        0x23, 0x01, 0xCD, 0x1A, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  constexpr int64_t kDayMillis = 86400000;
  int64_t days = machineMillis / kDayMillis;
  int64_t sinceMidnight = machineMillis % kDayMillis;
  if (sinceMidnight < 0) {
    sinceMidnight += kDayMillis;
    --days;
  }
  time_t midnight = static_cast<time_t>(days * 86400);
  struct tm civil = {};
  gmtime_r(&midnight, &civil);  // the machine's times are civil, without a zone
  // The BIOS timer ticks 1193182 / 65536 times a second.
  const auto ticks = static_cast<uint32_t>(sinceMidnight * 1193182 / 65536 / 1000);
  const uint16_t words[] = {static_cast<uint16_t>(civil.tm_year + 1900),
                            static_cast<uint16_t>((civil.tm_mon + 1) << 8 | civil.tm_mday),
                            static_cast<uint16_t>(ticks >> 16),
                            static_cast<uint16_t>(ticks & 0xFFFF)};
  std::string program(reinterpret_cast<const char*>(kCode), sizeof kCode);
  for (uint16_t word : words) {
    program += static_cast<char>(word & 0xFF);
    program += static_cast<char>(word >> 8);
  }
  return program;
}

// Whether the wrapper must CALL the command: a batch file comes back to the wrapper only
// when CALLed. Only for batch files, though, and names without an extension (which may
// name one): DOSBox's CALL shows its own help instead when "/?" is anywhere in its
// arguments, so a program is run directly and gets all of its command line.
bool NeedsCall(std::string_view command) {
  std::string_view name = command.substr(0, command.find_first_of(" \t/"));
  size_t separator = name.find_last_of("\\:");
  if (separator != std::string_view::npos)
    name.remove_prefix(separator + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos || Upper(name.substr(dot)) == ".BAT";
}

std::string WrapperText(const std::string& command, char ioDrive) {
  std::string result = std::string(1, ioDrive) + ":\\" + kResultFile;
  std::ostringstream bat;
  bat << "@ECHO OFF\r\n" << (NeedsCall(command) ? "CALL " : "") << BatchLiteral(command) << "\r\n";
  // IF ERRORLEVEL n holds for every errorlevel of n and above: test from the top.
  for (int level = kHighestErrorlevel; level >= 1; --level)
    bat << "IF ERRORLEVEL " << level << " GOTO L" << level << "\r\n";
  bat << "ECHO 0 >" << result << "\r\n"
      << "GOTO END\r\n";
  for (int level = kHighestErrorlevel; level >= 1; --level) {
    // The blank before '>' keeps the number apart from the redirection.
    bat << ":L" << level << "\r\n"
        << "ECHO " << level << " >" << result << "\r\n"
        << "GOTO END\r\n";
  }
  bat << ":END\r\n";
  return bat.str();
}

bool WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// The errorlevel that the wrapper wrote, or kDosboxNoResultCode when it wrote none (the
// session's command ended the shell, or DOSBox died).
uint16_t ReadResult(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned value = 0;
  if (!(in >> value) || value > kHighestErrorlevel)
    return kDosboxNoResultCode;
  return static_cast<uint16_t>(value);
}

// ---- the scratch directory ----------------------------------------------------------------

class ScratchDirectory {
 public:
  static std::unique_ptr<ScratchDirectory> Create() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
      base = "/tmp";
    // The owner in the name, for a later run's sweep; a folder kept for a look has none.
    const bool keep = getenv(kKeepVariable) != nullptr;
    std::string pattern = keep ? (base / "talven-dosbox-XXXXXX").string()
                               : OwnedTemporaryPattern(base, "talven-dosbox-");
    if (mkdtemp(pattern.data()) == nullptr)
      return nullptr;
    auto directory = std::unique_ptr<ScratchDirectory>(new ScratchDirectory(pattern));
    // Removed by the destructor, or by the janitor when this process ends before it runs.
    if (!keep)
      RegisterTemporaryPath(directory->Path());
    if (!fs::create_directory(directory->Io(), error))
      return nullptr;
    return directory;
  }
  ~ScratchDirectory() {
    if (getenv(kKeepVariable) != nullptr)
      return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    ForgetTemporaryPath(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path Io() const { return path_ / kIoFolder; }

 private:
  explicit ScratchDirectory(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// ---- the DOSBox process -------------------------------------------------------------------

// DOSBox's environment: ours, with HOME in the scratch directory (DOSBox keeps its
// configuration and key map under HOME) and SDL told to open no audio device and, without
// a display, no window either.
std::vector<std::string> DosboxEnvironment(const fs::path& home, bool headless) {
  std::vector<std::string> environment;
  const char* ownHome = getenv("HOME");
  const char* xauthority = getenv("XAUTHORITY");
  auto replaced = [](std::string_view entry) {
    for (std::string_view name :
         {"HOME=", "XAUTHORITY=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "SDL_VIDEO_X11_WMCLASS="})
      if (entry.starts_with(name))
        return true;
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry))
      environment.emplace_back(*entry);
  }
  environment.push_back("HOME=" + home.string());
  // X finds its cookie under HOME unless told otherwise: keep it where it was.
  if (xauthority != nullptr)
    environment.push_back(std::string("XAUTHORITY=") + xauthority);
  else if (ownHome != nullptr)
    environment.push_back(std::string("XAUTHORITY=") + ownHome + "/.Xauthority");
  if (headless)
    environment.push_back("SDL_VIDEODRIVER=dummy");
  environment.push_back("SDL_AUDIODRIVER=dummy");
  // The window's class names this process, so that the graphical front end knows the
  // window for its own session among the screen's windows (docs/gui.md).
  environment.push_back(std::string("SDL_VIDEO_X11_WMCLASS=") + DosboxWindowClass());
  return environment;
}

// The X cookie DOSBox is given: XAUTHORITY, or the file X looks for under HOME.
std::string XauthorityFile() {
  if (const char* xauthority = getenv("XAUTHORITY"))
    return xauthority;
  if (const char* home = getenv("HOME"))
    return std::string(home) + "/.Xauthority";
  return {};
}

class DosboxProcess {
 public:
  // Starts the program (a bare name is looked up along PATH) on the scratch directory's
  // configuration. Nothing when it cannot be started.
  static std::unique_ptr<DosboxProcess> Spawn(const MachineConfig& machine,
                                              const std::string& program,
                                              const ScratchDirectory& scratch, bool headless) {
    // The child's working directory is the scratch directory: a relative program path
    // must not be looked up there.
    std::string file = program;
    if (file.find('/') != std::string::npos)
      file = fs::absolute(file).string();
    std::string config = (scratch.Path() / kConfigFile).string();
    std::string log = (scratch.Path() / kLogFile).string();
    std::string directory = scratch.Path().string();

    // No terminal input for DOSBox (a terminal front end may own it), its output to the
    // log; a process group of its own that ends with this thread and process.
    SessionProcessSpec spec;
    spec.program = file;
    spec.args = {file, "-conf", config};
    // In the sandbox where one can be had: only the drive folders and the scratch folder
    // writable, no network (dosbox_sandbox.h). A display reached over the network cannot be
    // reached from there: DOSBox then runs without a window.
    const char* display = getenv("DISPLAY");
    const bool localDisplay = !headless && IsLocalDisplay(display != nullptr ? display : "");
    if (std::optional<SandboxedStart> sandboxed =
            SandboxDosbox(machine, scratch.Path(), spec.args, localDisplay, XauthorityFile())) {
      spec.program = sandboxed->program;
      spec.args = std::move(sandboxed->args);
      headless = headless || !localDisplay;
    }
    std::vector<std::string> environment = DosboxEnvironment(scratch.Path(), headless);
    spec.env = std::move(environment);
    spec.output = log;
    spec.directory = directory;
    int error = 0;
    pid_t pid = StartSessionProcess(spec, error);
    if (pid < 0)
      return nullptr;
    return std::unique_ptr<DosboxProcess>(new DosboxProcess(pid));
  }

  ~DosboxProcess() {
    if (!ended_)
      Kill();
    if (pidfd_ >= 0)
      close(pidfd_);
  }
  DosboxProcess(const DosboxProcess&) = delete;
  DosboxProcess& operator=(const DosboxProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // True once DOSBox has ended (and has been reaped); false when the deadline came first.
  bool WaitUntil(Clock::time_point deadline) {
    while (!ended_) {
      int status = 0;
      pid_t reaped = waitpid(pid_, &status, WNOHANG);
      // ECHILD: somebody else reaped it (SIGCHLD ignored): it has ended all the same.
      if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
        ended_ = true;
        SessionProcessReaped(pid_);
        break;
      }
      Clock::time_point now = Clock::now();
      if (now >= deadline)
        return false;
      auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
      if (pidfd_ >= 0) {
        // The pidfd becomes readable when the process ends.
        pollfd ready = {pidfd_, POLLIN, 0};
        poll(&ready, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 60000)));
      } else {
        std::this_thread::sleep_for(std::min(left, milliseconds(10)));
      }
    }
    return true;
  }

  void Kill() {
    if (ended_)
      return;
    KillSessionProcessGroup(pid_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    SessionProcessReaped(pid_);
  }

 private:
  // Without pidfds (an old kernel) the waits poll every 10 ms instead.
  explicit DosboxProcess(pid_t pid) : pid_(pid), pidfd_(pidfd_open(pid, 0)) {}

  pid_t pid_;
  int pidfd_;
  bool ended_ = false;
};

// ---- the session ------------------------------------------------------------------------

class DosboxSession final : public RunningSession {
 public:
  DosboxSession(std::unique_ptr<ScratchDirectory> scratch, std::unique_ptr<DosboxProcess> process,
                Clock::time_point deadline)
      : scratch_(std::move(scratch)), process_(std::move(process)), deadline_(deadline) {}

  uint32_t ProcessId() const override { return static_cast<uint32_t>(process_->Pid()); }
  std::optional<Clock::time_point> Deadline() const override { return deadline_; }

  uint16_t Wait() override {
    std::lock_guard lock(mutex_);
    if (!result_) {
      if (process_->WaitUntil(deadline_)) {
        result_ = ReadResult(scratch_->Io() / kResultFile);
      } else {
        process_->Kill();
        result_ = kDosboxKilledCode;
      }
    }
    return *result_;
  }

 private:
  std::mutex mutex_;
  // Declared before the process: DOSBox is killed (if it still runs) before its scratch
  // directory goes.
  std::unique_ptr<ScratchDirectory> scratch_;
  std::unique_ptr<DosboxProcess> process_;
  Clock::time_point deadline_;
  std::optional<uint16_t> result_;
};

// ---- a DOSBox before its release --------------------------------------------------------

// The shell's first line of its own ([autoexec] section), and so the end of DOSBox's own
// start-up, shows by a marker file; DOSBox may end, or the deadline come, before it does.
enum class Marker { Present, Ended, TimedOut };

Marker WaitForMarker(DosboxProcess& process, const fs::path& marker, Clock::time_point deadline) {
  for (;;) {
    bool ended = process.WaitUntil(std::min(deadline, Clock::now() + milliseconds(10)));
    // A short session may be over already: the marker counts first.
    if (fs::exists(marker))
      return Marker::Present;
    if (ended)
      return Marker::Ended;
    if (Clock::now() >= deadline)
      return Marker::TimedOut;
  }
}

// The time a session starts with: the machine's, or the host's local time where no machine
// was selected (a backend used on its own).
int64_t SessionClockMillis() {
  if (MachineKnown())
    return MachineTimeMillis();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  return (static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff) * 1000 + now.tv_nsec / 1000000;
}

// The last line of a file that is not blank, its control characters escaped and at most
// 200 characters of it: "" when there is none.
std::string LastLineOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos)
      last = line;
  }
  if (last.size() > 200)
    last = last.substr(0, 200) + "...";
  return EscapeControlCharacters(last);
}

// A DOSBox started on a machine's configuration, its shell held at the gate.
class GatedDosbox {
 public:
  // What a DOSBox started for this machine with this program and display is started on:
  // two machines with the same key give the same DOSBox. The drive folders count by what
  // they are, not only by their names: a folder removed and made anew under the same name
  // is another one, which a DOSBox that mounted the first does not see.
  static std::string KeyFor(const MachineConfig& machine, char ioDrive, bool headless) {
    std::string key = machine.session.dosbox + "\n" + machine.session.sandbox + "\n" +
                      (headless ? "headless" : "display") + "\n" + ConfigText(machine, "", ioDrive);
    for (const auto& [letter, drive] : machine.drives) {
      struct stat folder;
      if (!drive.noMedium && stat(drive.folder.c_str(), &folder) == 0) {
        key += std::string(1, letter) + " " + std::to_string(folder.st_dev) + ":" +
               std::to_string(folder.st_ino) + "\n";
      }
    }
    return key;
  }

  // Nothing when DOSBox cannot be started (the checks of a session's start come before).
  static std::unique_ptr<GatedDosbox> Start(const MachineConfig& machine, char ioDrive,
                                            bool headless) {
    std::unique_ptr<ScratchDirectory> scratch = ScratchDirectory::Create();
    if (!scratch)
      return nullptr;
    if (!WriteText(scratch->Path() / kConfigFile, ConfigText(machine, scratch->Io(), ioDrive)))
      return nullptr;
    // Held open for reading and writing: the open does not wait for a reader, and DOSBox's
    // read of the FIFO waits for as long as this end is open. Closed at every exec.
    const fs::path gatePath = scratch->Io() / kGateFile;
    if (mkfifo(gatePath.c_str(), 0600) != 0)
      return nullptr;
    int gate = open(gatePath.c_str(), O_RDWR | O_CLOEXEC);
    if (gate < 0)
      return nullptr;
    std::unique_ptr<DosboxProcess> process =
        DosboxProcess::Spawn(machine, machine.session.dosbox, *scratch, headless);
    if (!process) {
      close(gate);
      return nullptr;
    }
    return std::unique_ptr<GatedDosbox>(new GatedDosbox(
        KeyFor(machine, ioDrive, headless), std::move(scratch), std::move(process), gate));
  }

  ~GatedDosbox() {
    // A DOSBox that no session took must never pass its gate: closing the FIFO's writer
    // lets its shell go on to the session's lines, which write into the scratch directory
    // while it is being removed. So it ends first, then its scratch directory goes, and
    // only then is the gate closed.
    process_.reset();
    scratch_.reset();
    if (gate_ >= 0)
      close(gate_);
  }
  GatedDosbox(const GatedDosbox&) = delete;
  GatedDosbox& operator=(const GatedDosbox&) = delete;

  const std::string& Key() const { return key_; }
  uint32_t ProcessId() const { return static_cast<uint32_t>(process_->Pid()); }
  bool Ended() { return process_->WaitUntil(Clock::now()); }
  bool WaitUntilReady(Clock::time_point deadline) {
    return WaitForMarker(*process_, scratch_->Io() / kReadyFile, deadline) == Marker::Present;
  }

  // Lets the shell past the gate to run command. Once the shell waits there, TVCLOCK.COM
  // and the wrapper are written (the session's clock is the machine's at this moment, not
  // at DOSBox's start) and the gate is opened. 0 and the session once the shell runs the
  // session's first line, within limits.start from now; the session's run limit counts
  // from now too. DOSBox goes with this object when it does not get that far.
  uint32_t Release(const std::string& command, char ioDrive, const DosboxLimits& limits,
                   std::unique_ptr<RunningSession>& session) {
    const Clock::time_point released = Clock::now();
    const Clock::time_point startDeadline = released + limits.start;
    const fs::path io = scratch_->Io();
    if (!Reach(io / kReadyFile, startDeadline))
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    if (!WriteText(io / kClockFile, ClockProgram(SessionClockMillis())) ||
        !WriteText(io / kWrapperFile, WrapperText(command, ioDrive)) || !OpenGate())
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    if (!Reach(io / kStartedFile, startDeadline))
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    session = std::make_unique<DosboxSession>(std::move(scratch_), std::move(process_),
                                              released + limits.run);
    return 0;
  }

 private:
  GatedDosbox(std::string key, std::unique_ptr<ScratchDirectory> scratch,
              std::unique_ptr<DosboxProcess> process, int gate)
      : key_(std::move(key)),
        scratch_(std::move(scratch)),
        process_(std::move(process)),
        gate_(gate) {}

  // Whether the shell wrote the marker in time; a DOSBox that hangs instead is killed.
  // Either way standard error says why the session does not start, with the last line of
  // DOSBox's own output (where a sandbox that could not be set up says so too).
  bool Reach(const fs::path& marker, Clock::time_point deadline) {
    switch (WaitForMarker(*process_, marker, deadline)) {
      case Marker::Present:
        return true;
      case Marker::TimedOut:
        process_->Kill();
        SayNotStarted("DOSBox did not get to the session in time");
        return false;
      case Marker::Ended:
        SayNotStarted("DOSBox ended before it got to the session");
        return false;
    }
    return false;
  }

  // On a thread of its own: the caller may be a thread with a stack of a few KiB.
  void SayNotStarted(const char* why) const {
    const fs::path log = scratch_->Path() / kLogFile;
    std::thread say([&] {
      std::string last = LastLineOf(log);
      std::fprintf(stderr, "talven: %s%s%s; the DOS session is not started\n", why,
                   last.empty() ? "" : ", its last output: ", last.c_str());
    });
    say.join();
  }

  // An empty file takes the FIFO's place, for a shell that has not opened it yet; then
  // the FIFO's one writer closes, for a shell that reads it already. Either way its TYPE
  // ends.
  bool OpenGate() {
    const fs::path gate = scratch_->Io() / kGateFile;
    const fs::path opened = scratch_->Io() / "GATE.NEW";
    const bool replaced = WriteText(opened, "") && rename(opened.c_str(), gate.c_str()) == 0;
    close(gate_);
    gate_ = -1;
    return replaced;
  }

  std::string key_;
  // Declared before the process: DOSBox is killed (if it still runs) before its scratch
  // directory goes.
  std::unique_ptr<ScratchDirectory> scratch_;
  std::unique_ptr<DosboxProcess> process_;
  int gate_;
};

// Whether a link leads out of its drive; said on standard error when say is set. The walk
// (and the message) run on a thread of its own: the caller may be a thread with a stack of
// a few KiB.
bool OutwardLink(const MachineConfig& machine, bool say) {
  bool found = false;
  std::thread walk([&] {
    std::optional<std::string> link = FindOutwardLink(machine);
    found = link.has_value();
    if (link && say) {
      std::fprintf(stderr, "talven: %s; the DOS session is not started\n", link->c_str());
    }
  });
  // The session's scratch folder and process group go to the janitor in a moment; its
  // start, which holds this thread until the janitor runs, is made while the walk runs.
  StartTemporaryPathJanitor();
  walk.join();
  return found;
}

// ---- DOSBox started ahead ---------------------------------------------------------------

// The DOSBox that a DosboxPreparation started, until a session takes it or the preparation
// ends. One at a time.
struct PreparedSlot {
  std::mutex mutex;
  std::unique_ptr<GatedDosbox> dosbox;
  const DosboxPreparation* owner = nullptr;    // the preparation that started it
  const DosboxPreparation* takenBy = nullptr;  // the last one whose DOSBox a session took
};

PreparedSlot& Prepared() {
  return Immortal<PreparedSlot>();
}

// The DOSBox started ahead for a machine of this key, if one is there and still runs.
std::unique_ptr<GatedDosbox> TakePrepared(const std::string& key) {
  PreparedSlot& slot = Prepared();
  std::lock_guard lock(slot.mutex);
  if (!slot.dosbox || slot.dosbox->Key() != key || slot.dosbox->Ended())
    return nullptr;
  slot.takenBy = slot.owner;
  slot.owner = nullptr;
  return std::move(slot.dosbox);
}

// ---- the backend --------------------------------------------------------------------------

class DosboxBackend final : public SessionBackend {
 public:
  explicit DosboxBackend(const DosboxLimits& limits) : limits_(limits) {}

  uint32_t Start(const MachineConfig& machine, const SessionLaunch& launch,
                 std::unique_ptr<RunningSession>& session) override {
    session.reset();
    // DOSBox follows links in the folders it mounts: one that leads out of its drive, even
    // one that dangles there, would let DOS code write host files there, and a file with
    // a name outside the drives is changed there too. Such a machine gets no session,
    // sandbox or not. The drives are walked at every start, also when a DOSBox was started
    // ahead: what was made on them since then is checked before the session runs.
    if (OutwardLink(machine, true))
      return TV_ERROR_ACCESS_DENIED;
    std::optional<std::string> command = SessionCommand(launch);
    std::optional<char> ioDrive = SpareDrive(machine);
    if (!command || !ioDrive || !MachineCanBeMounted(machine))
      return TV_ERROR_SMG_SESSION_NOT_STARTED;

    const bool headless = DosboxHeadless();
    std::unique_ptr<GatedDosbox> dosbox =
        TakePrepared(GatedDosbox::KeyFor(machine, *ioDrive, headless));
    if (!dosbox)
      dosbox = GatedDosbox::Start(machine, *ioDrive, headless);
    if (!dosbox)
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    return dosbox->Release(*command, *ioDrive, limits_, session);
  }

 private:
  DosboxLimits limits_;
};

}  // namespace

bool DosboxHeadless() {
  const char* display = getenv("DISPLAY");
  return display == nullptr || *display == '\0';
}

std::string DosboxWindowClass() {
  return "talven-dosbox-" + std::to_string(getpid());
}

std::unique_ptr<SessionBackend> MakeDosboxBackend(const DosboxLimits& limits) {
  return std::make_unique<DosboxBackend>(limits);
}

std::unique_ptr<SessionBackend> MakeDosboxBackend() {
  return MakeDosboxBackend(DosboxLimits{});
}

DosboxPreparation::DosboxPreparation() {
  if (!MachineKnown())
    return;
  const MachineConfig& machine = CurrentMachine();
  // Only for a machine whose session could start now: when a session is asked for, its
  // start says why another one cannot.
  if (machine.session.backend != "dosbox" || !DosboxHeadless() || OutwardLink(machine, false))
    return;
  std::optional<char> ioDrive = SpareDrive(machine);
  if (!ioDrive || !MachineCanBeMounted(machine))
    return;
  std::unique_ptr<GatedDosbox> dosbox = GatedDosbox::Start(machine, *ioDrive, true);
  if (!dosbox)
    return;
  processId_ = dosbox->ProcessId();
  PreparedSlot& slot = Prepared();
  std::unique_lock lock(slot.mutex);
  std::swap(slot.dosbox, dosbox);
  slot.owner = this;
  lock.unlock();
  // dosbox now holds one that an earlier preparation left, if any: it ends here.
}

DosboxPreparation::~DosboxPreparation() {
  PreparedSlot& slot = Prepared();
  std::unique_ptr<GatedDosbox> unused;
  std::unique_lock lock(slot.mutex);
  if (slot.owner == this) {
    unused = std::move(slot.dosbox);
    slot.owner = nullptr;
  }
  if (slot.takenBy == this)
    slot.takenBy = nullptr;
  lock.unlock();
  // A DOSBox no session took ends here, and its scratch directory goes.
}

bool DosboxPreparation::Taken() const {
  PreparedSlot& slot = Prepared();
  std::lock_guard lock(slot.mutex);
  return processId_ != 0 && slot.takenBy == this;
}

bool DosboxPreparation::WaitUntilReady(std::chrono::milliseconds limit) const {
  PreparedSlot& slot = Prepared();
  std::lock_guard lock(slot.mutex);
  return slot.owner == this && slot.dosbox && slot.dosbox->WaitUntilReady(Clock::now() + limit);
}

}  // namespace talven
