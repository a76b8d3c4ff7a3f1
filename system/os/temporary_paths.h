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

namespace talven {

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
