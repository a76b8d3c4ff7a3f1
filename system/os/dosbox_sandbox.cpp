// DOSBox in a sandbox (dosbox_sandbox.h).
#include "system/os/dosbox_sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "system/os/handle_table.h"
#include "system/os/session_process.h"
#include "system/os/system_folder.h"

extern char** environ;

namespace talven {

namespace {

namespace fs = std::filesystem;

// The sandbox's namespaces and its life: no network, PIDs, IPC, host name or cgroups of the
// host's; a session of its own, so that no terminal of the host can be typed into
// (TIOCSTI); no capabilities, even for a host that runs as root; killed with its parent.
const std::vector<std::string> kIsolation = {
    "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
};

// Where people and other programs keep their files: absent in the sandbox.
const char* const kHidden[] = {"/home", "/root", "/tmp",   "/var/tmp",
                               "/run",  "/mnt",  "/media", "/srv"};

// A bare name along the host's PATH, a name with a slash as it is; "" when not found.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? fs::absolute(program).string() : std::string();
  return FindOnHostPath(program).value_or(std::string());
}

// Runs bubblewrap once with the sandbox's isolation around /bin/true: whether it can make
// one here (a system without user namespaces, or a container that forbids them, cannot).
// Its output goes nowhere; the caller says what it means.
bool SandboxRuns(const std::string& bwrap) {
  std::vector<std::string> args = {bwrap,   "--ro-bind", "/",      "/",
                                   "--dev", "/dev",      "--proc", "/proc"};
  args.insert(args.end(), kIsolation.begin(), kIsolation.end());
  args.insert(args.end(), {"--", "true"});
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, bwrap.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0)
    return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// bubblewrap's absolute path when it runs here, asked once per program and process; ""
// when it cannot run, which is said on stderr once.
std::string UsableSandbox(const std::string& program) {
  // Programs asked about, and what was found: bubblewrap's path, "" when it cannot run.
  struct Known {
    std::mutex mutex;
    std::map<std::string, std::string> found;
  };
  Known& known = Immortal<Known>();  // sessions may start until the very end
  std::lock_guard lock(known.mutex);
  auto it = known.found.find(program);
  if (it != known.found.end())
    return it->second;
  std::string found = FindProgram(program);
  std::string why;
  if (found.empty())
    why = "it is not installed (apt-get install bubblewrap)";
  else if (!SandboxRuns(found))
    why = "it cannot make a sandbox here (no user namespaces?)";
  if (!why.empty()) {
    const std::string line = "talven: bubblewrap (" + program +
                             ") cannot run DOS sessions: " + why +
                             "; they run without a sandbox, the drive folders checked for links "
                             "out of them\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    found.clear();
  }
  known.found.emplace(program, found);
  return found;
}

bool IsDirectory(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool IsLocalDisplay(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos)
    return false;
  const std::string host = display.substr(0, colon);
  return host.empty() || host == "unix";
}

std::optional<SandboxedStart> SandboxDosbox(const MachineConfig& machine, const fs::path& scratch,
                                            const std::vector<std::string>& argv, bool display,
                                            const std::string& xauthority) {
  const std::string& setting = machine.session.sandbox;
  if (setting == "none")
    return std::nullopt;
  std::string bwrap = UsableSandbox(setting);
  if (bwrap.empty())
    return std::nullopt;

  // DOSBox by its absolute path, as the host finds it: the sandbox may not have the folder
  // of PATH that holds it.
  std::vector<std::string> command = argv;
  if (!command.empty()) {
    if (std::string found = FindProgram(command[0]); !found.empty())
      command[0] = found;
  }

  SandboxedStart start;
  start.program = bwrap;
  std::vector<std::string>& a = start.args;
  a = {bwrap, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};
  for (const char* hidden : kHidden) {
    if (IsDirectory(hidden))
      a.insert(a.end(), {"--tmpfs", hidden});
  }
  // What the sandbox is given back, outer folders before the folders inside them, so that
  // a drive inside another drive's folder is bound over it and not under it.
  struct Bind {
    std::string how;  // "--bind" or "--ro-bind"
    fs::path path;
  };
  std::vector<Bind> binds;
  binds.push_back({"--bind", scratch});
  for (const auto& [letter, drive] : machine.drives) {
    if (drive.noMedium)
      continue;
    binds.push_back({"--bind", drive.folder});
    // The lock files of the queue names that guard the start-up files: DOS code may not
    // remove one while it is held, nor put a file of its own there. The boot drive's is
    // made now if it is not there yet (a DOSBox started ahead of the locks' first use).
    if (drive.folder == QueueLockBaseOf(machine)) {
      std::string why;
      int error = 0;
      OpenSystemFolder(drive.folder, "queues", why, error);
    }
    if (IsDirectory(drive.folder / ".talven"))
      binds.push_back({"--ro-bind", drive.folder / ".talven"});
  }
  if (display) {
    if (IsDirectory("/tmp/.X11-unix"))
      binds.push_back({"--ro-bind", "/tmp/.X11-unix"});
    if (!xauthority.empty() && Exists(xauthority))
      binds.push_back({"--ro-bind", xauthority});
  }
  // DOSBox itself, should it live in one of the absent places.
  if (!command.empty() && Exists(command[0])) {
    const fs::path program = fs::path(command[0]).lexically_normal();
    for (const char* hidden : kHidden) {
      const std::string prefix = std::string(hidden) + "/";
      if (program.string().starts_with(prefix))
        binds.push_back({"--ro-bind", program});
    }
  }
  std::stable_sort(binds.begin(), binds.end(), [](const Bind& x, const Bind& y) {
    return std::distance(x.path.begin(), x.path.end()) <
           std::distance(y.path.begin(), y.path.end());
  });
  for (const Bind& bind : binds)
    a.insert(a.end(), {bind.how, bind.path.string(), bind.path.string()});
  a.insert(a.end(), kIsolation.begin(), kIsolation.end());
  a.insert(a.end(), {"--chdir", scratch.string(), "--"});
  a.insert(a.end(), command.begin(), command.end());
  return start;
}

}  // namespace talven
