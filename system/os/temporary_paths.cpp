// The janitor of a process's temporary folders (temporary_paths.h).
#include "system/os/temporary_paths.h"

#include "system/os/handle_table.h"
#include "system/os/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace talven {

namespace {

// The janitor: lines "+PATH" register a folder, "-PATH" forget it, "*PGID" and "/PGID" the
// same for a session's process group. At the end of its input it kills every group still
// registered (what a session started besides its first process, which dies with the host by
// itself), then removes every folder. set -f: no name in a path is a pattern.
constexpr const char* kJanitorScript =
    "trap '' INT TERM HUP QUIT PIPE\n"
    "set -f\n"
    "nl='\n'\n"
    "paths=''\n"
    "groups=''\n"
    "while IFS= read -r line; do\n"
    "  case $line in\n"
    "    +*) paths=\"$paths$nl${line#+}\" ;;\n"
    "    -*) gone=${line#-}; kept=''; IFS=$nl\n"
    "        for p in $paths; do [ \"$p\" = \"$gone\" ] || kept=\"$kept$nl$p\"; done\n"
    "        unset IFS; paths=$kept ;;\n"
    "    \\**) groups=\"$groups ${line#?}\" ;;\n"
    "    /*) gone=${line#/}; kept=''\n"
    "        for g in $groups; do [ \"$g\" = \"$gone\" ] || kept=\"$kept $g\"; done\n"
    "        groups=$kept ;;\n"
    "  esac\n"
    "done\n"
    "for g in $groups; do kill -KILL \"-$g\" 2>/dev/null; done\n"
    "IFS=$nl\n"
    "for p in $paths; do [ -n \"$p\" ] && rm -rf -- \"$p\"; done\n";

struct Janitor {
  std::mutex mutex;
  int pipe = -1;  // write end; -1 before the start, or when the janitor could not start
  bool tried = false;
};

Janitor& TheJanitor() {
  return Immortal<Janitor>();  // used until the very end, exit handlers included
}

// Starts the janitor with posix_spawn, whose calling thread waits until the child has run
// its program. The child holds a copy of every descriptor of the host until then, and with
// it every lock the host holds on an open file (a shared segment's): a child of fork could
// keep such a lock for as long as it takes to be scheduled, after the host let it go.
// Its own process group keeps a terminal's Ctrl+C from it; the signals that end a host are
// ignored by the script itself.
int StartJanitor() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return -1;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"sh", "-c", kJanitorScript, nullptr};
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[0]);
  if (failed != 0) {
    close(ends[1]);
    return -1;
  }
  return ends[1];
}

// The janitor's pipe, the janitor started with the first call. Called with its mutex held.
// The first start also sweeps what earlier runs left in the temporary folder: on a thread
// of its own, since the caller may be a thread with a stack of a few KiB.
int JanitorPipe(Janitor& janitor) {
  if (!janitor.tried) {
    janitor.tried = true;
    janitor.pipe = StartJanitor();
    std::thread sweep([] {
      std::error_code error;
      const std::filesystem::path base = std::filesystem::temp_directory_path(error);
      SweepTemporaryLeftovers(error ? std::filesystem::path("/tmp") : base);
    });
    sweep.join();
  }
  return janitor.pipe;
}

// The prefixes of the temporary folders and files that runs make.
constexpr std::string_view kSweptPrefixes[] = {"talven-dosbox-", "talven-session-",
                                               "kelmaris-demo-"};

// The owner in a name after its prefix, "4711.98765-XXXXXX": its id and start time.
std::optional<std::pair<uint32_t, uint64_t>> OwnerInName(std::string_view rest) {
  const size_t dot = rest.find('.');
  const size_t dash = rest.find('-');
  if (dot == std::string_view::npos || dash == std::string_view::npos || dash < dot ||
      rest.size() != dash + 7) {
    return std::nullopt;
  }
  uint32_t pid = 0;
  uint64_t started = 0;
  const char* end = rest.data() + dot;
  if (std::from_chars(rest.data(), end, pid).ptr != end || dot == 0)
    return std::nullopt;
  end = rest.data() + dash;
  if (std::from_chars(rest.data() + dot + 1, end, started).ptr != end || dash == dot + 1)
    return std::nullopt;
  return std::make_pair(pid, started);
}

void Tell(char op, const std::string& text) {
  // A path with a line break cannot be told in a line; such a folder is never ours.
  if (text.empty() || text.find('\n') != std::string::npos)
    return;
  Janitor& janitor = TheJanitor();
  std::lock_guard lock(janitor.mutex);
  if (JanitorPipe(janitor) < 0)
    return;
  const std::string line = op + text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(janitor.pipe, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string OwnedTemporaryPattern(const std::filesystem::path& base, std::string_view prefix) {
  const uint32_t self = static_cast<uint32_t>(::getpid());
  const std::string started = std::to_string(ProcessStartTime(self).value_or(0));
  return (base / (std::string(prefix) + std::to_string(self) + "." + started + "-XXXXXX")).string();
}

void SweepTemporaryLeftovers(const std::filesystem::path& base) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry(base, fs::directory_options::skip_permission_denied, error),
       end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    for (std::string_view prefix : kSweptPrefixes) {
      if (!name.starts_with(prefix))
        continue;
      const std::optional<std::pair<uint32_t, uint64_t>> owner =
          OwnerInName(std::string_view(name).substr(prefix.size()));
      if (!owner || ProcessStartTime(owner->first) == owner->second)
        break;  // kept on purpose, or its owner runs
      // Only a folder or file of this user's, never through a link.
      struct stat st;
      if (::lstat(entry->path().c_str(), &st) != 0 || st.st_uid != ::geteuid() ||
          !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        break;
      }
      std::error_code ignored;
      fs::remove_all(entry->path(), ignored);
      break;
    }
  }
}

void StartTemporaryPathJanitor() {
  Janitor& janitor = TheJanitor();
  std::lock_guard lock(janitor.mutex);
  JanitorPipe(janitor);
}

void RegisterTemporaryPath(const std::filesystem::path& folder) {
  Tell('+', folder.string());
}

void ForgetTemporaryPath(const std::filesystem::path& folder) {
  Tell('-', folder.string());
}

void RegisterSessionGroup(pid_t group) {
  Tell('*', std::to_string(group));
}

void ForgetSessionGroup(pid_t group) {
  Tell('/', std::to_string(group));
}

}  // namespace talven
