// One host process of a test: a program started directly (no wrapper process between it
// and the test, so that a signal the test sends, SIGKILL included, reaches the host
// itself), with its stdin and stdout as pipes held by the test and its stderr going to a
// file. Every wait has a deadline, fixed when the process starts, so a test never waits
// forever: once the deadline has passed, reads give up and Wait kills the process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sharedstate {

class HostProcess {
 public:
  // Starts program with args. env entries "NAME=VALUE" replace or add to the test's own
  // environment. The process leads a process group of its own, so that whatever it starts
  // (a DOS session) can be ended with it.
  HostProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::filesystem::path& errFile,
              std::chrono::seconds limit);
  // Ends the process group if the process still runs, and reaps the process.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Reads stdout until what was read so far holds text (true), or stdout ends or the
  // deadline passes (false).
  bool ReadUntil(const std::string& text);
  // Reads stdout until it ends (the process closed it or ended) or the deadline passes.
  void ReadToEnd();
  const std::string& Out() const { return out_; }
  std::string Err() const;

  void CloseStdin();
  // Sends signal to the host process alone, as a crash or a person would.
  void Signal(int signal);

  // Waits for the process to end: its exit status, 128 + N when a signal N ended it.
  // Nothing when the deadline passed first; the process group has then been killed.
  std::optional<int> Wait();

 private:
  // Reads what stdout has now, waiting for it: false when it ended or the deadline passed.
  bool ReadSome();
  // Milliseconds left before the deadline, for poll (0 once it has passed).
  int MillisecondsLeft() const;
  void KillGroup();

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int in_ = -1;
  int outFd_ = -1;
  std::string out_;
  std::filesystem::path errFile_;
  std::chrono::steady_clock::time_point deadline_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace sharedstate
