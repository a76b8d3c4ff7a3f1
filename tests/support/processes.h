// Other processes as /proc shows them, for tests that must find what a run left running (a
// DOSBox, a janitor) or whether a process of theirs has ended. No GoogleTest here.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Whether process pid (not a child of ours) ends within timeoutSeconds.
bool ProcessEnds(pid_t pid, int timeoutSeconds);

// Every process of the system for which wanted is true, each looked at once.
std::vector<pid_t> ProcessesWhere(const std::function<bool(pid_t)>& wanted);

// From /proc: the parent of pid (-1 when it is gone), the processes whose parent is pid, and
// a process's command line with its arguments separated by NULs.
pid_t ParentOf(pid_t pid);
std::vector<pid_t> ChildrenOf(pid_t pid);
std::string CommandLineOf(pid_t pid);

// The start time of a running process as /proc gives it (clock ticks since the boot), as
// text; empty when pid does not run.
std::string StartTimeOf(pid_t pid);

}  // namespace testsupport
