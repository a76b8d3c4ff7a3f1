// Temporary folders of a process (the dosbox backend's scratch folders, the demo's machine
// copy) that must go however the process ends.
//
// A destructor removes them on the ordinary paths, but not when the process is killed, ends
// by a signal or exits while a thread still holds one. So each one is also handed to a
// small janitor process, started with the first: it holds the read end of a pipe whose
// write end only this process has, and once that end closes (the process has ended, in
// whatever way) it removes what is still registered. It ignores the terminal's signals, so
// that a Ctrl+C which ends the host leaves it to do its work.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace talven {

// A name for a temporary folder or file of this process in base, for mkdtemp or mkstemp:
// prefix, this process's id and start time, and six X ("talven-dosbox-4711.98765-XXXXXX").
// The owner in the name lets a later run remove what this process left should its janitor
// have been killed before it (SweepTemporaryLeftovers). A folder kept on purpose is made
// without an owner in its name, and no sweep takes it.
[[gnu::visibility("default")]] std::string OwnedTemporaryPattern(const std::filesystem::path& base,
                                                                 std::string_view prefix);

// Removes from base the temporary folders and files (talven-dosbox-*, talven-session-*,
// kelmaris-demo-*) whose owner named in their name has ended, which neither the owner nor
// its janitor can remove any more; those of running processes and those kept on purpose
// stay. Runs when the janitor starts, so every run that makes a temporary folder sweeps.
[[gnu::visibility("default")]] void SweepTemporaryLeftovers(const std::filesystem::path& base);

// Starts the janitor now, if it has not started yet: for a caller that is about to register
// a folder and has a wait of its own to do meanwhile, since the start (a /bin/sh, run with
// posix_spawn) holds the calling thread until the janitor runs.
void StartTemporaryPathJanitor();

// Registers a folder (or a file) for removal when the process ends; the janitor starts with
// the first.
[[gnu::visibility("default")]] void RegisterTemporaryPath(const std::filesystem::path& folder);

// The folder or file was removed (or is kept on purpose): the janitor forgets it.
[[gnu::visibility("default")]] void ForgetTemporaryPath(const std::filesystem::path& folder);

// A session's process group, killed by the janitor when the process ends before the session
// has: the session's first process dies with its host by itself, what it started does not.
// Forgotten once the session has been reaped.
void RegisterSessionGroup(pid_t group);
void ForgetSessionGroup(pid_t group);

}  // namespace talven
