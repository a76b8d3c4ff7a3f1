// kelmaris-host: the reference installation host of KELMARIS.DLL (docs/host.md).
//
//   kelmaris-host [--machine DIR] [--package FILE] [--log FILE] [--answers FILE]
//                 [--frontend script|terminal|gui|none] [--quiet] [--json] [--stay] COMMAND
//     primary   [--selected] [--mode TEXT] [--utility COMMAND-LINE]
//     secondary [--selected]
//     demo      [--keep]
//     check     (of the global options: --machine and --package)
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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/kelmaris-host/chooser.h"
#include "apps/kelmaris-host/demo.h"
#include "apps/kelmaris-host/frontend_setup.h"
#include "apps/kelmaris-host/host.h"
#include "apps/kelmaris-host/install_log.h"
#include "apps/kelmaris-host/interrupt.h"
#include "apps/kelmaris-host/json_result.h"
#include "apps/kelmaris-host/loaded_module.h"
#include "apps/kelmaris-host/machine_check.h"
#include "apps/kelmaris-host/outcome.h"
#include "apps/kelmaris-host/package.h"
#include "apps/kelmaris-host/progress.h"
#include "apps/kelmaris-host/stay.h"
#include "apps/kelmaris-host/usage_errors.h"
#include "system/machine.h"
#include "system/os/dosbox_backend.h"
#include "system/os/session_report.h"

namespace kelhost {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;  // the entry point returned nonzero
constexpr int kExitCannot = 2;  // the module could not be called, or a question went unanswered
constexpr int kExitStuck = 3;   // the answers file did not fit the windows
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
  bool json = false;
  // The command.
  enum class Command { Primary, Secondary, Demo, Check } command = Command::Primary;
  bool selected = false;
  std::optional<std::string> mode;
  std::optional<std::string> utility;
  bool keep = false;
};

// The questions that front end "none" left unanswered. The front end tells of them on
// the thread that asked, during the call.
class UnansweredQuestions {
 public:
  void Add(const talven::ui::UnansweredQuestion& question) {
    std::lock_guard lock(mutex_);
    questions_.push_back(question);
  }
  std::vector<talven::ui::UnansweredQuestion> All() const {
    std::lock_guard lock(mutex_);
    return questions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<talven::ui::UnansweredQuestion> questions_;
};

// Runs the command once the options are read.
class Run {
 public:
  explicit Run(const Options& options)
      : options_(options), progress_(options.quiet), start_(std::chrono::steady_clock::now()) {}

  int Execute() {
    if (options_.command == Options::Command::Check)
      return Check();
    const int status = Install();
    if (options_.json)
      PrintJson(status);
    return status;
  }

  // A run that ends at an error of the host's own (an exception): its message closes it.
  int Abandon(const std::string& message) {
    const int status = Refuse(message);
    if (options_.json && options_.command != Options::Command::Check)
      PrintJson(status);
    return status;
  }

 private:
  // A primary, secondary or demo install: the module called once, its result shown.
  int Install() {
    report_.command = options_.command == Options::Command::Secondary ? "secondary"
                      : options_.command == Options::Command::Demo    ? "demo"
                                                                      : "primary";
    report_.requestedMode = options_.mode;
    report_.utilityCommand = options_.utility;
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
      return Refuse("no machine: give --machine DIR or set TALVEN_MACHINE");
    }

    std::string error;
    report_.machine = fs::absolute(machineDir);
    if (!talven::TrySelectMachine(report_.machine, error))
      return Refuse(error);
    const talven::MachineConfig& machine = talven::CurrentMachine();
    progress_.Say("machine: " + machine.directory.string());

    const fs::path packageFile = options_.package.empty()
                                     ? machine.directory / "package" / "package.toml"
                                     : fs::path(options_.package);
    report_.package = fs::absolute(packageFile);
    const std::optional<Package> package = LoadPackage(packageFile, error);
    if (!package)
      return Refuse(error);
    progress_.Say("package: " + packageFile.string() + " (" +
                  std::to_string(package->primary.size()) + " primary, " +
                  std::to_string(package->secondary.size()) + " secondary entries)");

    const fs::path logFile =
        options_.log.empty() ? machine.directory / "install.log" : fs::path(options_.log);
    report_.logFile = fs::absolute(logFile);
    if (const std::string problem = LogProblem(logFile); !problem.empty())
      return Refuse(logFile.string() + ": cannot write the installation log: " + problem);
    std::optional<fs::path> answers;
    if (!options_.answers.empty())
      answers = fs::absolute(options_.answers);
    FrontEndChoice frontEnd = DecideFrontEnd(
        machine, answers, options_.frontend,
        Surroundings{isatty(STDIN_FILENO) && isatty(STDOUT_FILENO), HasDisplay()}, demo != nullptr);
    report_.frontEnd = frontEnd.kind;
    noneChosen_ =
        frontEnd.kind == "none" && (options_.frontend == "none" || machine.frontend == "none");
    // Front end "none" tells of each question it cannot put to anyone; the run then ends
    // with status 2 and says what to give it.
    frontEnd.unanswered = [questions = questions_](const talven::ui::UnansweredQuestion& q) {
      questions->Add(q);
    };
    frontEnd.ending = [this](int status, const std::string& window) { EndNow(status, window); };
    InstallLog log(logFile);
    if (!log.Ok())
      return Refuse(logFile.string() + ": cannot write the installation log: " + log.Why());

    if (!ConfigureFrontEnd(frontEnd, error))
      return Refuse(error);
    progress_.Say("front end: " + frontEnd.kind +
                  (frontEnd.answers.empty() ? "" : " (answers " + frontEnd.answers.string() + ")") +
                  (frontEnd.kind == "none" ? " (asks nothing: a question ends the run)" : ""));

    const fs::path moduleFile = ModuleBesideExecutable();
    progress_.Say("loading module " + moduleFile.string());
    LoadedModule module(moduleFile);
    if (module.LoadResult() != 0) {
      return Refuse(moduleFile.string() + ": cannot load the module (error " +
                    std::to_string(module.LoadResult()) + ")");
    }
    const uint32_t ordinal = Ordinal();
    uint32_t rc = 0;
    const KelmarisEntryPointFn entry = module.EntryPoint(ordinal, rc);
    if (entry == nullptr) {
      return Refuse("the module has no entry point of ordinal " + std::to_string(ordinal) +
                    " (error " + std::to_string(rc) + ")");
    }
    report_.entryPoint = EntryPointName(ordinal);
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
      // Ctrl+C or SIGTERM during the call: a closing line of its own (interrupt.h).
      std::optional<InterruptNotice> interrupt;
      {
        const std::optional<StartupRecordPlace> place = FindStartupRecordPlace(machine);
        interrupt.emplace(options_.quiet,
                          place ? std::optional<fs::path>(place->host) : std::nullopt,
                          InterruptedLine(),
                          InterruptedWithRecordLine(place ? place->record : "",
                                                    place ? JoinedWithAnd(place->copies) : ""));
      }
      const bool primary = options_.command != Options::Command::Secondary;
      inCall_ = CallInProgress{&host, &log, primary};
      report_.called = true;
      if (primary) {
        // A primary call may run the detection's DOS session after dialog 315's wait: its
        // DOSBox is started now and waits for it, so that DOSBox's own start-up is over by
        // then; a DOSBox that no session took ends with the call. (Without a display only:
        // otherwise nothing is started ahead.)
        const talven::DosboxPreparation prepared;
        if (prepared.ProcessId() != 0) {
          progress_.Say("DOSBox started ahead for a detection (process " +
                        std::to_string(prepared.ProcessId()) + ")");
        }
        result = host.CallPrimary(entry, EntryPointName(ordinal),
                                  PrimaryRequest{options_.mode, options_.utility});
        if (prepared.ProcessId() != 0) {
          progress_.Say(prepared.Taken() ? "the detection ran in the DOSBox started ahead"
                                         : "no detection ran: the DOSBox started ahead is ended");
        }
      } else {
        result = host.CallSecondary(entry, EntryPointName(ordinal));
      }
      interrupt.reset();
      inCall_.reset();
      if (holdProgress) {
        progress_.Release();
      }
      // Made before the output, so that a signal sent once the output is seen is caught.
      if (options_.stay) {
        stay.emplace();
      }
      if (!options_.json)
        host.PrintResult(std::cout, result);
      outcome = host.Outcome(result, primary);
      outcome.unanswered = questions_->All();
      outcome.noneChosen = noneChosen_;
      report_.primary = host.PrimaryEntries();
      report_.secondary = host.SecondaryEntries();
    }
    report_.result = result;
    report_.log = log.Lines();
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
    // A monitor utility that chose nothing leaves no trace but the start-up files it did
    // not write: say so (the session report, system/os/session_report.h).
    if (const std::optional<talven::SessionReport> session = talven::LastSessionReport();
        session && session->result == 0 && !session->startupFilesWritten) {
      if (const std::optional<std::string> script = ReadDetectionScript(machine)) {
        if (const std::optional<std::string> utility = UtilityOfScript(*script))
          progress_.Say("note: " + UtilityChoseNothingNote(*utility));
      }
    }
    const Closing closing =
        CloseCall(outcome, logGoes    ? "the installation log is shown above"
                           : log.Ok() ? "see the installation log at " + logFile.string()
                                      : "the installation log " + logFile.string() +
                                            " could not be written (" + log.Why() + ")");
    // An unanswered question is the run's own failure, not the module's: nothing to
    // explain beyond what to give it. Start-up files not put back are explained too,
    // whatever the module returned.
    if ((result != 0 || StartupFilesNotBack(outcome.logTexts)) &&
        closing.ending != Ending::Unanswered)
      Explain(outcome, machine, packageFile);
    Close(closing);
    report_.call = outcome;
    const int status = ExitStatusFor(closing.ending);

    if (stay) {
      // The result is out before the host waits.
      if (options_.json)
        PrintJson(status);
      progress_.Say("staying loaded until stdin closes or a signal arrives");
      const int signal = stay->Wait();
      progress_.Say(signal ? "released by signal " + std::to_string(signal)
                           : std::string("released: stdin closed"));
    }
    return status;
  }

  // The closing line, on stderr: an unanswered question even with --quiet, since the run
  // ends without doing its job until it gets the answers.
  void Close(const Closing& closing) {
    report_.outcome = EndingName(closing.ending);
    report_.closing = closing.line;
    if (closing.ending == Ending::Unanswered)
      progress_.Notice(closing.line);
    else
      progress_.Say(closing.line);
  }

  // A run that could not call the module: the reason, exit status 2.
  int Refuse(const std::string& message) {
    progress_.Error(message);
    report_.outcome = "not-run";
    report_.closing = message;
    return kExitCannot;
  }

  // The front end ends the process during the call (an answers file that does not fit, a
  // dialog that front end "none" could not close): what the run came to, before it goes.
  void EndNow(int status, const std::string& window) {
    if (inCall_) {
      const CallInProgress& call = *inCall_;
      CallOutcome outcome = call.host->Outcome(0, call.primary);
      outcome.unanswered = questions_->All();
      outcome.noneChosen = noneChosen_;
      report_.primary = call.host->PrimaryEntries();
      report_.secondary = call.host->SecondaryEntries();
      report_.log = call.log->Lines();
      if (status == kExitStuck || outcome.unanswered.empty()) {
        Close(Closing{Ending::Failed, "stuck: the answers file does not fit " + window +
                                          " (the line is named above); nothing was changed"});
        report_.outcome = "stuck";
      } else {
        Close(CloseCall(outcome, ""));
      }
      report_.call = outcome;
    }
    if (options_.json)
      PrintJson(status);
  }

  void PrintJson(int status) {
    if (printed_)
      return;
    printed_ = true;
    report_.exitStatus = status;
    report_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::cout << ResultJson(report_) << std::endl;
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
    report_.hints = said;
    // A machine that cannot run an install fails for its own reason, which the module
    // cannot name; a cancel needs no check.
    if (options_.command != Options::Command::Secondary && !outcome.logTexts.empty()) {
      const std::optional<CheckLine> failure =
          FirstFailure(CheckSelectedMachine(machine, packageFile));
      if (failure) {
        report_.check = FormatCheckLine(*failure);
        progress_.Say("check: " + *report_.check);
      }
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
      return options_.selected ? KELMARIS_ORDINAL_SELECTED_SECONDARY
                               : KELMARIS_ORDINAL_DEFAULT_SECONDARY;
    }
    return options_.selected ? KELMARIS_ORDINAL_SELECTED_PRIMARY : KELMARIS_ORDINAL_DEFAULT_PRIMARY;
  }

  // The call under way, for EndNow.
  struct CallInProgress {
    const Host* host;
    const InstallLog* log;
    bool primary;
  };

  const Options& options_;
  Progress progress_;
  const std::chrono::steady_clock::time_point start_;
  std::shared_ptr<UnansweredQuestions> questions_ = std::make_shared<UnansweredQuestions>();
  std::optional<CallInProgress> inCall_;
  bool noneChosen_ = false;  // front end none by --frontend or [ui] frontend
  RunReport report_;
  bool printed_ = false;  // the JSON object is out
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
                 "Answers file: run the script front end with it (docs/windowing.md)")
      ->type_name("FILE");
  app.add_option("--frontend", options.frontend,
                 "The front end: script, terminal, gui or none (default: the machine's [ui] "
                 "frontend; else gui with a display, terminal in a terminal; else script with "
                 "the machine's answers for demo, none for the other commands: none asks "
                 "nothing, and a question ends the run with exit status 2)")
      ->check(CLI::IsMember({"script", "terminal", "gui", "none"}))
      ->type_name("KIND");
  app.add_flag("--quiet", options.quiet, "No progress lines on stderr");
  app.add_flag("--json", options.json,
               "Print the run's result on stdout as one JSON object (docs/host.md) instead of "
               "the result and the lists");
  app.add_flag("--stay", options.stay,
               "After the call, stay loaded until stdin closes or SIGINT/SIGTERM/SIGHUP");
  std::vector<std::string> strays;
  app.add_option("command", strays, "primary, secondary, demo or check")->group("");

  // Every command's --help shows the global options that it takes too: all of them for an
  // install, the machine and the package for check, which runs no call.
  const auto globalsFor = [&app](bool install) {
    return CLI::Formatter().make_group(
        "Global options (before or after the command)", false,
        static_cast<const CLI::App&>(app).get_options([install](const CLI::Option* o) {
          return !o->get_group().empty() && o->get_name() != "--help" &&
                 (install || o->get_name() == "--machine" || o->get_name() == "--package");
        }));
  };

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
  for (CLI::App* command : {primary, secondary, demo})
    command->footer(globalsFor(true));
  check->footer(globalsFor(false));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The parser's own words are for a programmer; a person gets the program's name, the
    // reason and, for a misspelt option, the one meant (usage_errors.h).
    std::cerr << UsageErrorMessage(app, e) << '\n';
    return kExitCannot;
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

  if (options.frontend == "none" && !options.answers.empty()) {
    std::cerr << "kelmaris-host: error: --frontend none asks nothing and takes no --answers: "
                 "give one of them\n";
    return kExitCannot;
  }
  if (options.json && options.command == Options::Command::Check) {
    std::cerr << "kelmaris-host: error: --json is for primary, secondary and demo; check "
                 "prints its lines\n";
    return kExitCannot;
  }

  Run run(options);
  try {
    return run.Execute();
  } catch (const std::exception& e) {
    return run.Abandon(e.what());
  }
}

}  // namespace
}  // namespace kelhost

int main(int argc, char** argv) {
  return kelhost::Main(argc, argv);
}
