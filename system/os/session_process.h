// The host process of a DOS session (DOSBox, or the command backend's program), started so
// that it cannot outlive what started it.
//
// The child runs in a process group of its own, so that the whole session (a program and
// whatever it starts) can be ended with one signal, and a terminal's Ctrl+C reaches the host
// alone. It gets SIGKILL when the thread that started it ends, and so when its host process
// ends, however that ends (PR_SET_PDEATHSIG): a session left behind by a killed host would
// go on changing the machine's files after the host's last word on them. What the program
// starts besides is ended by the janitor (temporary_paths.h) when the host ends: the program
// is only run once its group is registered there. A related session is started by the
// thread that waits for its end, so the two end together.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace talven {

struct SessionProcessSpec {
  std::string program;              // a path, or a bare name looked up along the host's PATH
  std::vector<std::string> args;    // argv, argv[0] included
  std::vector<std::string> env;     // the whole environment
  std::string input = "/dev/null";  // standard input
  std::string output;               // standard output and error, created; "" keeps ours
  std::string directory;            // working directory; "" keeps ours
};

// Starts the child with every signal unblocked and at its default, and descriptors other
// than 0 to 2 closed (they are opened with O_CLOEXEC throughout). Returns its pid, or -1
// with the reason in error (an errno value) when it could not be started or its program
// could not be run.
pid_t StartSessionProcess(const SessionProcessSpec& spec, int& error);

// A bare program name as execvp finds it: the first executable file of that name in the
// folders of the host's PATH (an empty entry is the current folder); nothing when none is.
std::optional<std::string> FindOnHostPath(const std::string& name);

// SIGKILL to the child's whole process group.
void KillSessionProcessGroup(pid_t pid);

// The child has been reaped: its group is no longer one to end when the host ends.
void SessionProcessReaped(pid_t pid);

}  // namespace talven
