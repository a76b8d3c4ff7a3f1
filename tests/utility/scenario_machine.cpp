#include "scenario_machine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace utility_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// A DOS path on drive C: as a host path in the drive's folder (upper case, as the system
// creates new names).
fs::path OnDriveC(const fs::path& machine, const std::string& dosPath) {
  return testsupport::DosPathBelow(machine / "drives" / "C", dosPath);
}

}  // namespace

std::optional<std::string> ScenarioResult::Value(const std::string& key) const {
  const std::string marker = key + "=";
  for (const std::string& line : output) {
    const auto at = line.find(marker);
    if (at == 0 || (at != std::string::npos && line[at - 1] == ' ')) {
      return line.substr(at + marker.size());
    }
  }
  return std::nullopt;
}

ScenarioMachine::ScenarioMachine(MachineOptions options) {
  std::ostringstream toml;
  toml << "boot_drive = \"C\"\n";
  toml << "path = '" << (options.svgaOnPath ? "C:\\TALVEN;C:\\TOOLS" : "C:\\TOOLS") << "'\n";
  toml << "[drives]\nA = \"no-medium\"\nC = \"drives/C\"\n";
  toml << "[clock]\nmode = \"virtual\"\nstart = \"2026-03-04T05:06:07\"\n";
  toml << "[ui]\nfrontend = \"script\"\nanswers = \"answers.txt\"\n"
          "transcript = \"transcript.txt\"\n";
  toml << "[session]\nbackend = \"command\"\ncommand = \"/bin/true\"\n";
  if (!options.faults.empty()) {
    toml << "[faults]\n";
    for (const auto& [service, code] : options.faults) {
      toml << service << " = " << code << "\n";
    }
  }
  testsupport::WriteFile(Directory() / "machine.toml", toml.str());

  WriteDriveFile("TALVEN\\SVGA.EXE", "MZ svga tool\n");
  WriteDriveFile("UTIL\\MONSET.EXE", "MZ monitor utility\n");
  fs::create_directories(OnDriveC(Directory(), "TOOLS"));
  if (options.helpLibrary) {
    WriteDriveFile("TALVEN\\HELP\\BRENTHOL.HLP",
                   ".help 1\n.title Display Driver Install\n"
                   ".panel 1312 Utility Choice\nChoose the defaults or the utility.\n"
                   ".panel 1315 Utility Location\nEnter the utility's command line.\n");
  }
}

void ScenarioMachine::WriteDriveFile(const std::string& dosPathOnC, const std::string& content) {
  testsupport::WriteFile(OnDriveC(Directory(), dosPathOnC), content);
}

ScenarioResult ScenarioMachine::Run(const std::vector<std::string>& answers,
                                    const std::vector<std::string>& actions) {
  std::string answersText;
  for (const std::string& answer : answers) {
    answersText += answer + "\n";
  }
  testsupport::WriteFile(Directory() / "answers.txt", answersText);
  testsupport::WriteFile(Directory() / "transcript.txt", "");
  const fs::path outputFile = Directory() / "scenario.out";

  // coreutils' timeout bounds the run: no answers file, however wrong, may hang a test.
  std::vector<std::string> arguments = {"timeout", "-k", "5", "60", UTILITY_SCENARIO};
  arguments.insert(arguments.end(), actions.begin(), actions.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> environment = {"TALVEN_MACHINE=" + Directory().string()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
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
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "timeout", &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);

  ScenarioResult result;
  if (spawned != 0) {
    return result;
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadLines(outputFile);
  return result;
}

std::vector<std::string> ScenarioMachine::Transcript() const {
  return ReadLines(Directory() / "transcript.txt");
}

std::optional<std::vector<std::string>> ScenarioMachine::ScriptLines() const {
  const fs::path script = OnDriveC(Directory(), "TALVEN\\SVGATMP.BAT");
  if (!fs::exists(script)) {
    return std::nullopt;
  }
  return ReadLines(script);
}

std::string Quoted(const std::string& text) {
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
