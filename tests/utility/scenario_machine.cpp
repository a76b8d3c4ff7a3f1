/*
 * Builds a throwaway machine directory and runs the scenario program on it as a child process, so
 * that each run starts with its own settings and drives. The constructor lays down the
 * configuration and files; Run then writes the answers, empties the transcript, starts the child
 * and waits for it. Afterwards the child's standard output is in the returned ScenarioResult,
 * while the transcript and the script are read from the machine's directory. Those two therefore
 * describe the latest run, and a script left by an earlier run on the same machine is still found.
 */
#include "scenario_machine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace utility_test {

namespace fs = std::filesystem;

std::optional<std::string> ScenarioResult::Value(const std::string& key) const {
  const std::string marker = key + "=";
  for (const std::string& line : output) {
    const auto at = line.find(marker);
    // The key must start the line or follow a blank, so "requested" does not match
    // "utility-requested=1". Testing for 0 first keeps line[at - 1] in range. The value runs to
    // the end of the line, blanks included.
    if (at == 0 || (at != std::string::npos && line[at - 1] == ' ')) {
      return line.substr(at + marker.size());
    }
  }
  return std::nullopt;
}

ScenarioMachine::ScenarioMachine(MachineOptions options) : machine_("utility-machine") {
  machine_.SetBootDrive('C');
  // SVGA.EXE is written below in either case. The option changes only whether a path search can
  // reach it.
  machine_.SetPath(options.svgaOnPath ? "C:\\TALVEN;C:\\TOOLS" : "C:\\TOOLS");
  machine_.AddDriveWithoutMedium('A');
  machine_.AddDrive('C');
  machine_.UseVirtualClock("2026-03-04T05:06:07");
  machine_.SetToml("ui", "frontend", "\"script\"");
  machine_.SetToml("ui", "answers", "\"answers.txt\"");
  machine_.SetToml("ui", "transcript", "\"transcript.txt\"");
  machine_.SetToml("session", "backend", "\"command\"");
  machine_.SetToml("session", "command", "\"/bin/true\"");
  machine_.SetFaults(options.faults);

  machine_.WriteOnDrive("C:\\TALVEN\\SVGA.EXE", "MZ svga tool\n");
  machine_.WriteOnDrive("C:\\UTIL\\MONSET.EXE", "MZ monitor utility\n");
  machine_.MakeDirOnDrive("C:\\TOOLS");
  if (options.helpLibrary) {
    machine_.WriteOnDrive("C:\\TALVEN\\HELP\\BRENTHOL.HLP",
                          ".help 1\n.title Display Driver Install\n"
                          ".panel 1312 Utility Choice\nChoose the defaults or the utility.\n"
                          ".panel 1315 Utility Location\nEnter the utility's command line.\n");
  }
}

ScenarioResult ScenarioMachine::Run(const std::vector<std::string>& answers,
                                    const std::vector<std::string>& actions) {
  machine_.WriteAnswerLines(answers);
  machine_.Write("transcript.txt", "");
  const fs::path outputFile = Directory() / "scenario.out";

  // coreutils' timeout bounds the run: no answers file, however wrong, may hang a test.
  std::vector<std::string> arguments = {"timeout", "-k", "5", "60", UTILITY_SCENARIO};
  arguments.insert(arguments.end(), actions.begin(), actions.end());
  std::vector<char*> argv;
  // Pointers are taken only once the vector is complete, because a later insertion could move the
  // strings and leave them dangling.
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> environment = {"TALVEN_MACHINE=" + Directory().string()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // Inherited settings with this prefix are dropped, so the tester's own environment cannot
    // redirect the run or add a second TALVEN_MACHINE.
    if (std::string_view(*variable).starts_with("TALVEN_")) {
      continue;
    }
    environment.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Input is empty and output goes to a file rather than a pipe, so the parent can simply wait
  // without having to drain it. Standard error is inherited.
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "timeout", &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);

  ScenarioResult result;
  if (spawned != 0) {
    // The result still has its exit status of -1, which no finished child can give.
    return result;
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal is reported as a shell does it: signal 9 gives 137. When the time limit is
  // reached, timeout itself normally exits with 124.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = testsupport::FileLines(outputFile);
  return result;
}

std::vector<std::string> ScenarioMachine::Transcript() const {
  return machine_.TranscriptLines();
}

std::optional<std::vector<std::string>> ScenarioMachine::ScriptLines() const {
  const std::string script = "C:\\TALVEN\\SVGATMP.BAT";
  if (!machine_.ExistsOnDrive(script)) {
    return std::nullopt;
  }
  return testsupport::FileLines(machine_.OnDrive(script));
}

std::string Quoted(const std::string& text) {
  // C:\X becomes "C:\\X", with the surrounding quotes part of the result.
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) {
      found.push_back(line);
    }
  }
  return found;
}

}  // namespace utility_test
