// kelmaris-host: the reference installation host of KELMARIS.DLL (docs/host.md).
//
//   kelmaris-host [--machine DIR] [--package FILE] [--log FILE] [--answers FILE]
//                 [--frontend script|terminal|gui] [--quiet] [--stay] COMMAND
//     primary   [--selected] [--mode TEXT] [--utility COMMAND-LINE]
//     secondary [--selected]
//     demo      [--keep]
//     check
//
// It selects the machine, reads the driver package, loads the module from bin/ beside
// itself, calls one entry point with a real HostParams, prints "result N" and the two entry
// lists, and exits 0 only when the result is 0 (1 for any other result, 2 when it could
// not call the module at all). `check` looks at a machine instead, as an install would
// use it.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/kelmaris-host/chooser.h"
#include "apps/kelmaris-host/demo.h"
#include "apps/kelmaris-host/frontend_setup.h"
#include "apps/kelmaris-host/host.h"
#include "apps/kelmaris-host/install_log.h"
#include "apps/kelmaris-host/loaded_module.h"
#include "apps/kelmaris-host/machine_check.h"
#include "apps/kelmaris-host/outcome.h"
#include "apps/kelmaris-host/package.h"
#include "apps/kelmaris-host/progress.h"
#include "apps/kelmaris-host/stay.h"
#include "system/machine.h"

namespace kelhost {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;  // the entry point returned nonzero
constexpr int kExitCannot = 2;  // the module could not be called
// The module takes a utility command of at most 259 characters.
constexpr size_t kLongestUtilityCommand = 259;

struct Options {
  std::string machine;
  std::string package;
  std::string log;
  std::string answers;
  std::string frontend;
  bool quiet = false;
  bool stay = false;
  // The command.
  enum class Command { Primary, Secondary, Demo, Check } command = Command::Primary;
  bool selected = false;
  std::optional<std::string> mode;
  std::optional<std::string> utility;
  bool keep = false;
};

// Runs the command once the options are read.
class Run {
 public:
  explicit Run(const Options& options) : options_(options), progress_(options.quiet) {}

  int Execute() {
    if (options_.command == Options::Command::Check)
      return Check();
    std::unique_ptr<DemoMachine> demo;
    fs::path machineDir;
    if (options_.command == Options::Command::Demo) {
      const fs::path source =
          options_.machine.empty() ? SampleMachine() : fs::path(options_.machine);
      demo = std::make_unique<DemoMachine>(source, options_.keep);
      machineDir = demo->Directory();
      progress_.Say("demo machine: " + machineDir.string() +
                    (options_.keep ? " (kept)" : " (removed afterwards; --keep keeps it)"));
    } else if (!options_.machine.empty()) {
      machineDir = options_.machine;
    } else if (const char* env = std::getenv("TALVEN_MACHINE"); env && *env) {
      machineDir = env;
    } else {
      progress_.Error("no machine: give --machine DIR or set TALVEN_MACHINE");
      return kExitCannot;
    }

    // A machine that cannot be read ends the process with its message (status 2).
    talven::SelectMachine(fs::absolute(machineDir));
    const talven::MachineConfig& machine = talven::CurrentMachine();
    progress_.Say("machine: " + machine.directory.string());

    const fs::path packageFile = options_.package.empty()
                                     ? machine.directory / "package" / "package.toml"
                                     : fs::path(options_.package);
    std::string error;
    const std::optional<Package> package = LoadPackage(packageFile, error);
    if (!package) {
      progress_.Error(error);
      return kExitCannot;
    }
    progress_.Say("package: " + packageFile.string() + " (" +
                  std::to_string(package->primary.size()) + " primary, " +
                  std::to_string(package->secondary.size()) + " secondary entries)");

    const fs::path logFile =
        options_.log.empty() ? machine.directory / "install.log" : fs::path(options_.log);
    if (const std::string problem = LogProblem(logFile); !problem.empty()) {
      progress_.Error(logFile.string() + ": cannot write the installation log: " + problem);
      return kExitCannot;
    }
    std::optional<fs::path> answers;
    if (!options_.answers.empty())
      answers = fs::absolute(options_.answers);
    const FrontEndChoice frontEnd =
        DecideFrontEnd(machine, answers, options_.frontend,
                       Surroundings{isatty(STDIN_FILENO) && isatty(STDOUT_FILENO), HasDisplay()});
    // A machine's answers file is the demo's unattended run; any other command that finds
    // no person to ask (and was told no front end) is told how to give it its answers,
    // before anything is begun.
    if (frontEnd.kind == "script" && !answers && options_.frontend.empty() &&
        machine.frontend.empty() && !demo) {
      progress_.Error(
          "no display or terminal to ask in: give the answers with --answers FILE (one "
          "action a line, docs/windowing.md), or run in a terminal or on a display");
      return kExitCannot;
    }
    InstallLog log(logFile);
    if (!log.Ok()) {
      progress_.Error(logFile.string() + ": cannot write the installation log: " + log.Why());
      return kExitCannot;
    }

    if (!ConfigureFrontEnd(frontEnd, error)) {
      progress_.Error(error);
      return kExitCannot;
    }
    progress_.Say("front end: " + frontEnd.kind +
                  (frontEnd.answers.empty() ? "" : " (answers " + frontEnd.answers.string() + ")"));

    const fs::path moduleFile = ModuleBesideExecutable();
    progress_.Say("loading module " + moduleFile.string());
    LoadedModule module(moduleFile);
    if (module.LoadResult() != 0) {
      progress_.Error(moduleFile.string() + ": cannot load the module (error " +
                      std::to_string(module.LoadResult()) + ")");
      return kExitCannot;
    }
    const uint32_t ordinal = Ordinal();
    uint32_t rc = 0;
    const EntryPointFn entry = module.EntryPoint(ordinal, rc);
    if (entry == nullptr) {
      progress_.Error("the module has no entry point of ordinal " + std::to_string(ordinal) +
                      " (error " + std::to_string(rc) + ")");
      return kExitCannot;
    }
    progress_.Say("module loaded (handle " + std::to_string(module.Handle()) + "), " +
                  EntryPointName(ordinal) + " is ordinal " + std::to_string(ordinal));

    FrontEndChooser chooser;
    uint32_t result = 0;
    CallOutcome outcome;
    std::optional<StayLoaded> stay;
    // The terminal front end draws on the terminal: progress written there during the
    // call would tear its screen, so it waits for the call's end.
    const bool holdProgress = frontEnd.kind == "terminal" && isatty(STDERR_FILENO);
    if (holdProgress) {
      progress_.Hold();
    }
    {
      Host host(*package, log, progress_, chooser);
      if (options_.command == Options::Command::Secondary) {
        result = host.CallSecondary(entry, EntryPointName(ordinal));
      } else {
        result = host.CallPrimary(entry, EntryPointName(ordinal),
                                  PrimaryRequest{options_.mode, options_.utility});
      }
      if (holdProgress) {
        progress_.Release();
      }
      // Made before the output, so that a signal sent once the output is seen is caught.
      if (options_.stay) {
        stay.emplace();
      }
      host.PrintResult(std::cout, result);
      outcome = host.Outcome(result, options_.command != Options::Command::Secondary);
    }
    // A log that took the lines at its opening may still refuse them (a full disk).
    if (!log.Ok()) {
      progress_.Error(logFile.string() + ": writing the installation log failed (" + log.Why() +
                      "): its lines are only in the progress above");
    }
    // The demo's machine goes when the demo ends, its log with it: what the log holds is
    // shown here.
    const bool logGoes = demo && !options_.keep;
    if (demo) {
      ShowLog(logFile);
    }
    if (!logGoes && log.Ok())
      progress_.Say("installation log: " + logFile.string());
    if (result != 0 || StartupFilesNotBack(outcome.logTexts))
      Explain(outcome, machine, packageFile);
    progress_.Say(ClosingLine(outcome, logGoes ? "the installation log is shown above"
                                       : log.Ok()
                                           ? "see the installation log at " + logFile.string()
                                           : "the installation log " + logFile.string() +
                                                 " could not be written (" + log.Why() + ")"));

    if (stay) {
      progress_.Say("staying loaded until stdin closes or a signal arrives");
      const int signal = stay->Wait();
      progress_.Say(signal ? "released by signal " + std::to_string(signal)
                           : std::string("released: stdin closed"));
    }
    // Start-up files left in their copies fail the run, whatever the module returned.
    return result == 0 && !StartupFilesNotBack(outcome.logTexts) ? 0 : kExitFailed;
  }

 private:
  // `check`: every line on stdout, then the verdict.
  int Check() {
    std::unique_ptr<DemoMachine> demo;
    fs::path machineDir;
    if (!options_.machine.empty()) {
      machineDir = options_.machine;
    } else if (const char* env = std::getenv("TALVEN_MACHINE"); env && *env) {
      machineDir = env;
    } else {
      // Without a machine named: the demo's, a fresh copy of the sample with this build's
      // DOS programs on it.
      demo = std::make_unique<DemoMachine>(SampleMachine(), false);
      machineDir = demo->Directory();
      std::cout << "checking the demo machine: a copy of " << SampleMachine().string()
                << " with this build's DOS programs (--machine DIR checks another)\n";
    }
    const std::vector<CheckLine> lines = CheckMachineDirectory(
        machineDir, options_.package.empty() ? fs::path() : fs::path(options_.package));
    size_t failed = 0;
    for (const CheckLine& line : lines) {
      std::cout << FormatCheckLine(line) << '\n';
      failed += line.verdict == CheckLine::Verdict::Fail;
    }
    if (failed == 0) {
      std::cout << "check: an install can run on this machine\n";
      return 0;
    }
    std::cout << "check: an install cannot run on this machine: " << failed
              << (failed == 1 ? " problem" : " problems") << '\n';
    return kExitFailed;
  }

  // After a call that did not install: what the host knows of the cause.
  void Explain(const CallOutcome& outcome, const talven::MachineConfig& machine,
               const fs::path& packageFile) {
    std::vector<std::string> said;
    for (const std::string& text : outcome.logTexts) {
      const std::optional<std::string> hint = HintForLogText(text);
      if (hint && std::find(said.begin(), said.end(), *hint) == said.end()) {
        progress_.Say("hint: " + *hint);
        said.push_back(*hint);
      }
    }
    // A machine that cannot run an install fails for its own reason, which the module
    // cannot name; a cancel needs no check.
    if (options_.command != Options::Command::Secondary && !outcome.logTexts.empty()) {
      const std::optional<CheckLine> failure =
          FirstFailure(CheckSelectedMachine(machine, packageFile));
      if (failure)
        progress_.Say("check: " + FormatCheckLine(*failure));
    }
  }

  // Why the log file cannot be appended to, before the attempt; empty when it can be.
  static std::string LogProblem(const fs::path& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec))
      return "it is a directory";
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (!fs::is_directory(folder, ec))
      return "no such folder " + folder.string();
    if (fs::exists(file, ec) ? access(file.c_str(), W_OK) != 0
                             : access(folder.c_str(), W_OK) != 0) {
      return std::strerror(errno);
    }
    return {};
  }

  void ShowLog(const fs::path& logFile) {
    std::ifstream in(logFile);
    std::string line;
    bool empty = true;
    while (std::getline(in, line)) {
      progress_.Say("  log:" + line);
      empty = false;
    }
    if (empty) {
      progress_.Say("  the log is empty: the module logs only what went wrong");
    }
  }

  uint32_t Ordinal() const {
    if (options_.command == Options::Command::Secondary) {
      return options_.selected ? ORDINAL_SELECTED_SECONDARY : ORDINAL_DEFAULT_SECONDARY;
    }
    return options_.selected ? ORDINAL_SELECTED_PRIMARY : ORDINAL_DEFAULT_PRIMARY;
  }

  const Options& options_;
  Progress progress_;
};

// The commands, as the unknown-command message lists them.
constexpr const char* kCommands = "primary, secondary, demo, check";

int Main(int argc, char** argv) {
  Options options;
  CLI::App app{"kelmaris-host: the reference installation host of KELMARIS.DLL"};
  // The command is checked below, so that a word that is none is named as such.
  app.require_subcommand(0, 1);
  app.fallthrough();  // the global options may also follow the command
  app.add_option("--machine", options.machine,
                 "Machine directory (default: $TALVEN_MACHINE; for demo: the machine copied)")
      ->type_name("DIR");
  app.add_option("--package", options.package,
                 "Driver package file (default: MACHINE/package/package.toml)")
      ->type_name("FILE");
  app.add_option("--log", options.log,
                 "Installation log, appended to (default: MACHINE/install.log)")
      ->type_name("FILE");
  app.add_option("--answers", options.answers,
                 "Answers file: run the script front end with it (needed without a terminal, "
                 "but for demo)")
      ->type_name("FILE");
  app.add_option("--frontend", options.frontend,
                 "The front end: script, terminal or gui (default: the machine's [ui] "
                 "frontend; else gui with a display, terminal in a terminal, script otherwise)")
      ->check(CLI::IsMember({"script", "terminal", "gui"}))
      ->type_name("KIND");
  app.add_flag("--quiet", options.quiet, "No progress lines on stderr");
  app.add_flag("--stay", options.stay,
               "After the call, stay loaded until stdin closes or SIGINT/SIGTERM/SIGHUP");
  std::vector<std::string> strays;
  app.add_option("command", strays, "primary, secondary, demo or check")->group("");

  // Every command's --help shows the global options too, which it accepts as well.
  const std::string globals = CLI::Formatter().make_group(
      "Global options (before or after the command)", false,
      static_cast<const CLI::App&>(app).get_options([](const CLI::Option* o) {
        return !o->get_group().empty() && o->get_name() != "--help";
      }));

  CLI::App* primary = app.add_subcommand("primary", "Primary install: DEFAULT_PRIMARY");
  primary->add_flag("--selected", options.selected, "Call SELECTED_PRIMARY instead");
  primary->add_option_function<std::string>(
      "--mode", [&](const std::string& v) { options.mode = v; },
      "Requested mode, e.g. 1024x768x256 (unattended choice)");
  primary
      ->add_option_function<std::string>(
          "--utility", [&](const std::string& v) { options.utility = v; },
          "The display adapter's monitor utility, run before the detection")
      ->type_name("COMMAND-LINE")
      ->check(CLI::Validator(
          [](std::string& v) {
            return v.size() <= kLongestUtilityCommand
                       ? std::string()
                       : "at most " + std::to_string(kLongestUtilityCommand) + " characters";
          },
          "", "at most 259 characters"));
  CLI::App* secondary = app.add_subcommand("secondary", "Secondary install: DEFAULT_SECONDARY");
  secondary->add_flag("--selected", options.selected,
                      "Call SELECTED_SECONDARY: choose an adapter and rename the entries");
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Primary install on a fresh copy of the sample machine (unattended without a "
      "terminal)");
  demo->add_flag("--keep", options.keep, "Keep the demo machine's directory afterwards");
  CLI::App* check = app.add_subcommand(
      "check",
      "Check a machine as an install uses it, one line per check (without --machine or "
      "$TALVEN_MACHINE: the demo's machine); exit 0 when an install can run");
  check->alias("doctor");
  for (CLI::App* command : {primary, secondary, demo, check})
    command->footer(globals);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitCannot;
  }
  if (!strays.empty()) {
    std::cerr << "kelmaris-host: error: "
              << (app.get_subcommands().empty() ? "unknown command '" : "unexpected argument '")
              << strays.front() << "'; the commands are " << kCommands
              << " (kelmaris-host --help)\n";
    return kExitCannot;
  }
  if (app.get_subcommands().empty()) {
    std::cerr << "kelmaris-host: error: a command is needed: " << kCommands
              << " (kelmaris-host --help)\n";
    return kExitCannot;
  }
  if (secondary->parsed()) {
    options.command = Options::Command::Secondary;
  } else if (demo->parsed()) {
    options.command = Options::Command::Demo;
  } else if (check->parsed()) {
    options.command = Options::Command::Check;
  }

  try {
    return Run(options).Execute();
  } catch (const std::exception& e) {
    std::cerr << "kelmaris-host: error: " << e.what() << '\n';
    return kExitCannot;
  }
}

}  // namespace
}  // namespace kelhost

int main(int argc, char** argv) {
  return kelhost::Main(argc, argv);
}
