// What the shared-segment tests need: a throw-away machine, and peer processes
// (shared-segment-peer) driven line by line with bounded waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/test_machine.h"

namespace segment_test {

// How long any one wait of a test may take before the test fails: far beyond what a
// healthy run needs, also under the sanitizers.
inline constexpr std::chrono::milliseconds kPatience{20000};

using testsupport::TestMachine;

// A machine with drive C and a virtual clock: all a segment needs.
TestMachine SegmentMachine();

// The host file of segment name's bytes (NAME.seg) on machine, or of its init lock
// (NAME.lock).
std::filesystem::path SegmentFile(const TestMachine& machine, const std::string& name);
std::filesystem::path LockFile(const TestMachine& machine, const std::string& name);

// A shared-segment-peer process of a machine. Each reply is awaited at most kPatience;
// the destructor kills a peer that is still running.
class Peer {
 public:
  explicit Peer(const std::filesystem::path& machine);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  pid_t Pid() const { return pid_; }

  // Sends a command and returns its reply, or "<no reply>" when none comes in time.
  std::string Ask(const std::string& command);
  void Send(const std::string& command);
  // The next reply line; nothing when none comes within timeout.
  std::optional<std::string> Reply(std::chrono::milliseconds timeout = kPatience);

  // Ends the peer with SIGKILL and reaps it.
  void Kill();
  // Closes its stdin and waits for it to exit; its exit status, or -1 when it had to be
  // killed.
  int Finish();

 private:
  bool WaitForExit(std::chrono::milliseconds timeout, int& status);

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
  std::string pending_;  // read but not yet returned
};

// Polls until process pid waits for a flock on file (it shows as a blocked lock in
// /proc/locks); false after timeout.
bool WaitsForFlock(pid_t pid, const std::filesystem::path& file,
                   std::chrono::milliseconds timeout = kPatience);

}  // namespace segment_test
