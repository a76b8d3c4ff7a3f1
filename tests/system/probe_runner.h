// Runs system_probe with arguments and extra environment, and gives its exit status and
// output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Starts the program named by the SYSTEM_PROBE macro as a process of its own, waits for it to end
// and hands back its exit status with everything it printed. RunProbe first builds the child's
// environment and arguments, then points descriptors 1 and 2 at two files in the scratch directory
// and reads them back after the wait. With files in place of pipes, a child that prints a lot
// cannot block while its parent waits.
extern char** environ;

namespace system_test {

struct ProbeRun {
  int exitStatus = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// env entries "NAME=VALUE" replace the test's own; "NAME=" with nothing removes NAME.
inline ProbeRun RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::filesystem::path& scratch) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const std::string& mine : env) {
      // The '=' stays in the compared name, so "PATH=/x" replaces "PATH=/bin" but leaves
      // "PATHEXT=y" alone.
      std::string name = mine.substr(0, mine.find('=') + 1);
      if (entry.compare(0, name.size(), name) == 0)
        replaced = true;
    }
    if (!replaced)
      envText.push_back(entry);
  }
  for (const std::string& mine : env) {
    if (mine.back() != '=')
      envText.push_back(mine);
  }
  std::vector<std::string> argText = {SYSTEM_PROBE};
  argText.insert(argText.end(), args.begin(), args.end());
  // These pointers reach into argText and envText, so both must be complete before this and
  // unchanged until the spawn.
  std::vector<char*> argv, envp;
  for (std::string& a : argText)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::filesystem::path out = scratch / "probe.out", err = scratch / "probe.err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProbeRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      run.exitStatus = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&files);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

}  // namespace system_test
