/*
 * Runs a host program against a copied machine directory and lets a test stop, signal and inspect
 * it at a known point. The machine's constructor takes its reference copies of the start-up files
 * and opens two FIFOs, which have to exist before a host is started. A test sets the hold stage,
 * starts the host, waits for the session's line on one FIFO, acts, then releases the session
 * through the other. The remaining functions read /proc, folders and output files so that the test
 * can judge what the run left behind.
 */
#include "tests/faults/fault_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/machine_toml.h"

extern char** environ;

namespace fault_test {

namespace {

// The stand-in session. `read` is the shell's own, so a held session is one process.
testsupport::SessionScript FaultSession() {
  // The stage is read once, at the start, so a later HoldAt affects only the next session, and a
  // session holds at one stage at most. The hold writes its line before it reads, so the test
  // learns the pid while the shell is already committed to waiting.
  testsupport::SessionScript session;
  session.Run(
      "stage=$(cat \"$m/hold-stage\" 2>/dev/null)\n"
      "printf '%s\\n' \"$$\" >> \"$m/session-pids\"\n"
      "hold() {\n"
      "  if [ \"$stage\" = \"$1\" ]; then\n"
      "    printf '%s %s\\n' \"$1\" \"$$\" > \"$m/held.fifo\"\n"
      "    read line < \"$m/release.fifo\"\n"
      "  fi\n"
      "}\n"
      "hold saved");
  session.Write("\"$c/CONFIG.SYS\"", "DEVICE=C:\\UTIL\\MONITOR.SYS\r\n");
  session.Append("\"$c/AUTOEXEC.BAT\"", "C:\\UTIL\\MONSET.EXE\r\n");
  // The extra script is sourced, not run as a child: an `exit` in it ends the whole session,
  // before the mode data file is written.
  session.Run("[ -f \"$m/session-extra.sh\" ] && . \"$m/session-extra.sh\"\nhold changed");
  session.WriteModeData("Graphics Mode: 640x480x256.\r\n");
  // Told so (SessionEndsWith), the tool fails after it wrote its file.
  session.Run(
      "hold written\n"
      "if [ -f \"$m/session-result\" ]; then\n"
      "  cat \"$m/session-result\" > \"$TALVEN_SESSION_RESULT\"\n"
      "  exit 0\n"
      "fi");
  return session.EndWith(0);
}

// A FIFO of the machine directory, opened for reading and writing so that neither the
// session's open nor ours ever waits for the other side.
int OpenFifo(const fs::path& path) {
  mkfifo(path.c_str(), 0600);
  // O_CLOEXEC keeps the descriptor out of the host and its children, so only the test's own end
  // holds the FIFO open between sessions.
  return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

}  // namespace

HostProcess::HostProcess(const fs::path& directory, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const fs::path& errFifo) {
  // The counter is shared by the whole test process, so two hosts run on one directory (host-1,
  // host-2) do not overwrite each other's output.
  static int runs = 0;
  const std::string name = "host-" + std::to_string(++runs);
  out_ = directory / (name + ".out");
  err_ = errFifo.empty() ? directory / (name + ".err") : errFifo;
  std::vector<std::string> all = {KELMARIS_HOST_PATH};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, which must be complete by now: adding to it
  // later could move the strings. The same holds for `envp` and `env` below.
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // DISPLAY empty: a DOSBox session runs headless, as in CI.
  std::vector<std::string> env;
  // An inherited DISPLAY is left out, not just followed by the empty one, since with two entries
  // the first would usually win.
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("DISPLAY="))
      continue;
    env.emplace_back(*e);
  }
  env.emplace_back("DISPLAY=");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Opening a FIFO for writing waits until it has a reader, so a test that passes errFifo must
  // have it open before it constructs the host.
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn returns an error number instead of setting errno. With pid_ at -1, Signal does
  // nothing and Wait returns -1.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

HostProcess::~HostProcess() {
  // A negative status_ means the child has not been reaped yet; Wait after the kill reaps it, so
  // no zombie outlives the test.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Wait(10);
  }
}

void HostProcess::Signal(int signal) const {
  // The check matters: kill with pid -1 would signal every process the user may signal.
  if (pid_ > 0)
    kill(pid_, signal);
}

int HostProcess::Wait(int timeoutSeconds) {
  // The child can be reaped only once, so later calls return the stored status.
  if (status_ >= 0 || pid_ <= 0)
    return status_;
  // A pidfd becomes readable when its process ends, which gives a wait with a time limit that
  // waitpid lacks. poll returning 0 means the limit passed; the waitpid below then collects the
  // killed child.
  int fd = pidfd_open(pid_, 0);
  if (fd >= 0) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, timeoutSeconds * 1000) == 0)
      kill(pid_, SIGKILL);
    close(fd);
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A host ended by SIGKILL (9) gives 128 + 9 = 137; one that exits with 2 gives 2.
  status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return status_;
}

std::string HostProcess::Out() const {
  return testsupport::ReadFile(out_);
}
std::string HostProcess::Err() const {
  return testsupport::ReadFile(err_);
}

std::string OwnerLineOf(pid_t pid) {
  const std::string started = StartTimeOf(pid);
  if (started.empty())
    return {};
  std::string boot = testsupport::ReadFile("/proc/sys/kernel/random/boot_id");
  // boot_id ends with a newline, which would otherwise land inside the owner line.
  boot = boot.substr(0, boot.find('\n'));
  return "OWNER " + std::to_string(pid) + " " + started + " " + boot + "\r\n";
}

// The janitor is the host's child running its script: the host starts it before the session,
// and waits until it has run its program (posix_spawn), so it never shows the host's own
// command line here.
std::optional<pid_t> JanitorOf(pid_t host) {
  for (pid_t child : ChildrenOf(host)) {
    const std::string line = CommandLineOf(child);
    // /proc separates arguments with NULs, so the length is passed explicitly: 13 bytes, without
    // the literal's own terminator. A plain C string would stop after "sh" and match far more
    // shells.
    static constexpr char kJanitorLine[] = "sh\0-c\0trap ''";  // its script's first words
    if (line.rfind(std::string(kJanitorLine, sizeof kJanitorLine - 1), 0) == 0)
      return child;
  }
  return std::nullopt;
}

std::vector<std::string> LeftIn(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      left.push_back(entry.path().filename().string());
  }
  return left;
}

bool DosboxInstalled() {
  return testsupport::RunChild("dosbox", {"--version"}, 30).exitStatus == 0;
}

FaultMachine::FaultMachine(Backend backend) : TestMachine("kelmaris-faults") {
  if (backend == Backend::Command) {
    CopySampleDrives();
    CopySamplePackage();
    WriteToml(testsupport::MachineToml());
    // The programs only have to be found: the stand-in session runs neither.
    Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    Write("drives/C/UTIL/MONSEL.EXE", "stand-in\r\n");
    UseSession(FaultSession());
  } else {
    CopySample();
    UseVirtualClock();
    InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
    InstallDosProgram("MONSEL.EXE", "C:\\UTIL\\MONSEL.EXE");
  }
  // Read before any host can run, so these are the contents that OriginalsInPlace compares with.
  configSys_ = Read("drives/C/CONFIG.SYS");
  autoexecBat_ = Read("drives/C/AUTOEXEC.BAT");
  heldFifo_ = OpenFifo(Path("held.fifo"));
  releaseFifo_ = OpenFifo(Path("release.fifo"));
}

FaultMachine::~FaultMachine() {
  // A session still holding goes on (and ends) once the FIFOs are gone.
  Release();
  if (heldFifo_ >= 0)
    close(heldFifo_);
  if (releaseFifo_ >= 0)
    close(releaseFifo_);
}

::testing::AssertionResult FaultMachine::OriginalsInPlace() const {
  // Differences are collected, not returned at the first, so one failure shows the whole state.
  std::string wrong;
  if (Read("drives/C/CONFIG.SYS") != configSys_)
    wrong += " CONFIG.SYS is \"" + Read("drives/C/CONFIG.SYS") + "\";";
  if (Read("drives/C/AUTOEXEC.BAT") != autoexecBat_)
    wrong += " AUTOEXEC.BAT is \"" + Read("drives/C/AUTOEXEC.BAT") + "\";";
  for (const char* left : {"CONFIG.DSP", "AUTOEXEC.DSP", "STARTUP.DSP"}) {
    if (fs::exists(OnC(fs::path("TALVEN") / left)))
      wrong += std::string(" TALVEN\\") + left + " is left;";
  }
  if (wrong.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "start-up files:" << wrong;
}

::testing::AssertionResult FaultMachine::RecordOf(pid_t owner, const std::string& lines) const {
  const std::string record = Read("drives/C/TALVEN/STARTUP.DSP");
  // The trailing space keeps pid 412 from matching a record of 4123. The start time and boot id
  // after it are not compared.
  const std::string head = "OWNER " + std::to_string(owner) + " ";
  const size_t end = record.find("\r\n");
  if (record.rfind(head, 0) != 0 || end == std::string::npos || record.substr(end + 2) != lines)
    return ::testing::AssertionFailure() << "the record is \"" << record << "\"";
  return ::testing::AssertionSuccess();
}

std::vector<std::string> FaultMachine::PrimaryArgs(const std::string& name,
                                                   const std::string& utility,
                                                   const std::string& answers) const {
  // The host's choice among the offered modes, so that no chooser waits.
  const fs::path answersFile =
      WriteAnswers(answers.empty() ? "choose 640x480x256\n" : answers, name + ".answers");
  std::vector<std::string> args = {"--machine", Dir().string(),
                                   "--answers", answersFile.string(),
                                   "--log",     (Dir() / (name + ".log")).string(),
                                   "primary"};
  if (!utility.empty()) {
    args.push_back("--utility");
    args.push_back(utility);
  }
  return args;
}

void FaultMachine::HoldAt(const std::string& stage) const {
  std::error_code ec;
  if (stage.empty())
    fs::remove(Dir() / "hold-stage", ec);
  else
    Write("hold-stage", stage);
}

std::optional<pid_t> FaultMachine::WaitForHold(const std::string& stage, int timeoutSeconds) {
  pollfd ready = {heldFifo_, POLLIN, 0};
  if (poll(&ready, 1, timeoutSeconds * 1000) != 1)
    return std::nullopt;
  // For stage "changed" the line "changed 4711\n" gives 4711: the number starts at 7 + 1 = 8 and
  // stol stops at the newline. A line of another stage is consumed too, and yields nothing.
  char line[64] = {};
  ssize_t n = read(heldFifo_, line, sizeof line - 1);
  if (n <= 0)
    return std::nullopt;
  std::string text(line, static_cast<size_t>(n));
  if (text.rfind(stage + " ", 0) != 0)
    return std::nullopt;
  return static_cast<pid_t>(std::stol(text.substr(stage.size() + 1)));
}

void FaultMachine::Release() {
  if (releaseFifo_ >= 0) {
    // One line lets one hold go on. Written while no session is waiting, it stays in the FIFO and
    // the next hold passes straight through.
    ssize_t ignored = write(releaseFifo_, "go\n", 3);
    (void)ignored;
  }
}

}  // namespace fault_test
