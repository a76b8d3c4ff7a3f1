// The "command" session backend: the DOS session is a host program, [session] command,
// started directly with posix_spawn (no shell sees any of its text). It learns what to
// run from its environment:
//   TALVEN_SESSION_PROGRAM  the DOS program of the request ("C:\TALVEN\MDOS\COMMAND.COM")
//   TALVEN_SESSION_INPUTS   its command line ("/C C:\TALVEN\SVGATMP.BAT")
//   TALVEN_BOOT_DRIVE       the boot drive letter ("C")
//   TALVEN_DRIVE_<L>        the host folder of drive L, for each drive with a medium
//   TALVEN_MACHINE          the machine directory
//   TALVEN_SESSION_RESULT   a file, empty at start: a decimal number 0 to 65535 written
//                           there is the session's result code
// Without a number in the result file the result is the program's exit status; a program
// killed by signal S gives 256 + S, which no exit status can be.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "system/os/session_backend.h"
#include "system/os/session_process.h"
#include "system/os/temporary_paths.h"

extern char** environ;

namespace talven {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kSignalResultBase = 256;

// The result file's number, if it holds one (blanks and line ends around it allowed).
std::optional<uint16_t> ResultFromFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::nullopt;
  size_t last = s.find_last_not_of(" \t\r\n");
  std::string digits = s.substr(first, last - first + 1);
  if (digits.empty() || digits.size() > 5)
    return std::nullopt;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return std::nullopt;
  }
  unsigned long value = std::stoul(digits);
  if (value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

class CommandSession final : public RunningSession {
 public:
  CommandSession(pid_t pid, fs::path resultFile) : pid_(pid), resultFile_(std::move(resultFile)) {}
  ~CommandSession() override {
    std::error_code ec;
    fs::remove(resultFile_, ec);
    ForgetTemporaryPath(resultFile_);
  }

  uint32_t ProcessId() const override { return static_cast<uint32_t>(pid_); }

  uint16_t Wait() override {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR)
        return kSignalResultBase;  // cannot be told: count it as failed
    }
    SessionProcessReaped(pid_);
    if (std::optional<uint16_t> result = ResultFromFile(resultFile_))
      return *result;
    if (WIFEXITED(status))
      return static_cast<uint16_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
      return static_cast<uint16_t>(kSignalResultBase + WTERMSIG(status));
    return kSignalResultBase;
  }

 private:
  pid_t pid_;
  fs::path resultFile_;
};

// The host's environment without the session's own variables, then those.
std::vector<std::string> SessionEnvironment(const MachineConfig& machine,
                                            const SessionLaunch& launch,
                                            const fs::path& resultFile) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("TALVEN_SESSION_") || entry.starts_with("TALVEN_DRIVE_") ||
        entry.starts_with("TALVEN_BOOT_DRIVE=") || entry.starts_with("TALVEN_MACHINE=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("TALVEN_SESSION_PROGRAM=" + launch.program);
  env.push_back("TALVEN_SESSION_INPUTS=" + launch.inputs);
  env.push_back(std::string("TALVEN_BOOT_DRIVE=") + machine.bootDrive);
  for (const auto& [letter, drive] : machine.drives) {
    if (!drive.noMedium) {
      env.push_back(std::string("TALVEN_DRIVE_") + letter + "=" + drive.folder.string());
    }
  }
  env.push_back("TALVEN_MACHINE=" + machine.directory.string());
  env.push_back("TALVEN_SESSION_RESULT=" + resultFile.string());
  return env;
}

class CommandBackend final : public SessionBackend {
 public:
  uint32_t Start(const MachineConfig& machine, const SessionLaunch& launch,
                 std::unique_ptr<RunningSession>& session) override {
    if (machine.session.commandArgs.empty())
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    // The owner in the name, for a later run's sweep should the janitor be gone too.
    std::string pattern = OwnedTemporaryPattern(fs::temp_directory_path(), "talven-session-");
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    ::close(fd);
    fs::path resultFile = pattern;
    // Removed with the session, or by the janitor when this process ends first.
    RegisterTemporaryPath(resultFile);

    // Started directly (posix-style argv, no shell), in a process group of its own that
    // ends with this thread and process, with no signal blocked and every signal at its
    // default whatever the host (test framework, terminal front end) has set for itself.
    SessionProcessSpec spec;
    spec.program = machine.session.commandArgs[0];
    spec.args = machine.session.commandArgs;
    spec.env = SessionEnvironment(machine, launch, resultFile);
    int error = 0;
    pid_t pid = StartSessionProcess(spec, error);
    if (pid < 0) {
      std::error_code ec;
      fs::remove(resultFile, ec);
      ForgetTemporaryPath(resultFile);
      return TV_ERROR_SMG_SESSION_NOT_STARTED;
    }
    session = std::make_unique<CommandSession>(pid, resultFile);
    return TV_NO_ERROR;
  }
};

}  // namespace

std::unique_ptr<SessionBackend> MakeCommandBackend() {
  return std::make_unique<CommandBackend>();
}

}  // namespace talven
