// Runs kelmaris-host (or any program) as a child process under coreutils' timeout, so
// that a test never waits forever, with stdout and stderr collected.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ChildResult {
  int exitStatus = -1;  // the exit status; 128 + N when killed by signal N
  std::string out;
  std::string err;
};

// Waits for the child pid to end (through interrupted waits) and reaps it: its exit status,
// 128 + N when signal N ended it.
int Reap(pid_t pid);

// Runs program with args, stdin from /dev/null, and waits for it (at most timeoutSeconds,
// then it is killed). env entries "NAME=VALUE" are added to the environment.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     int timeoutSeconds = 120, const std::vector<std::string>& env = {});

// A child whose stdin and stdout are pipes held by the test.
class PipedChild {
 public:
  PipedChild(const std::filesystem::path& program, const std::vector<std::string>& args,
             int timeoutSeconds = 120);
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Reads stdout until it holds text (true) or ends (false).
  bool ReadUntil(const std::string& text);
  const std::string& Out() const { return out_; }
  // Writes to the child's stdin; false when the child no longer reads it.
  bool Write(const std::string& text);
  void CloseStdin();
  // Signals the program itself (not the timeout that bounds it).
  void Signal(int signal);
  // Waits for the end; the exit status (128 + N when killed by signal N).
  int Wait();
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_fd_ = -1;
  std::string out_;
  std::filesystem::path errFile_;
  bool waited_ = false;
  int status_ = -1;
};

}  // namespace testsupport
