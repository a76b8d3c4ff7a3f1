// primary-test-host: a small installation host for the primary install tests. It loads
// KELMARIS.DLL once, the way a host does (talven::LoadModuleFromHostPath, the entry point by
// ordinal with QueryProcAddress), and makes one or more primary calls in that one process,
// so that a later call finds the module's state as the earlier one left it. Every call gets
// a fresh copy of the package's primary list, and the host's callbacks answer as the call's
// settings say.
//
//   primary-test-host --machine DIR --dll FILE --package FILE [--data-file FILE] CALL...
//   CALL: the word "call", then any of
//     selected            SELECTED_PRIMARY instead of DEFAULT_PRIMARY
//     mode=TEXT           requestedMode (mode= gives an empty text)
//     utility=TEXT        utilityCommand
//     entries=fail        GetInstallEntries returns 5 and no list
//     entries=empty       GetInstallEntries gives an empty list
//     choose=TEXT         ChooseMode marks the offered record with this text, returns 0
//     choose=code:N       ChooseMode marks nothing and returns N
//     answers=FILE        the script front end's answers for this call
//     transcript=FILE     its transcript for this call
//     data=FILE           before the call, FILE is copied over the --data-file
//     data=none           before the call, the --data-file is removed
//
// Output on stdout, one line each: "call N"; "entries" when GetInstallEntries is called;
// "choose C: TEXT, TEXT, ..." when ChooseMode is called; "log TEXT" for every logged text
// (the time stamps are dropped); "result R"; "list:" and the primary list as it reads after
// the call, "name<TAB>mode" per entry. At the end "loads N": how many loads of the module
// the process counted (the host's own and every one the module made of itself), found by
// freeing it until it is gone. Exit status 0, or 2 when it could not run the calls.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/kelmaris-host/entry_list.h"
#include "apps/kelmaris-host/install_log.h"
#include "apps/kelmaris-host/package.h"
#include "modes/mode_table.h"
#include "platform/os_services.h"
#include "platform/window_services.h"
#include "system/machine.h"
#include "system/os/modules.h"
#include "system/ui/frontend.h"

namespace {

namespace fs = std::filesystem;

struct CallSettings {
  bool selected = false;
  std::optional<std::string> mode;
  std::optional<std::string> utility;
  std::string entries = "package";  // "package", "fail" or "empty"
  std::string choose;               // a mode text, or "code:N"
  fs::path answers;
  fs::path transcript;
  std::optional<std::string> data;  // a file to copy over the mode data file, or "none"
};

// Output lines come from the host's thread and from the module's detection thread.
std::mutex outputMutex;

void Say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << line << '\n' << std::flush;
}

// What the callbacks of the running call work on. The callbacks are plain functions (the
// module calls them through HostParams), so they find their call here.
struct RunningCall {
  const CallSettings* settings = nullptr;
  kelhost::EntryList* list = nullptr;
};
RunningCall running;

uint32_t GetInstallEntries(InstallEntry** head, uint32_t, uint32_t) {
  Say("entries");
  if (running.settings->entries == "fail")
    return 5;
  *head = running.settings->entries == "empty" ? nullptr : running.list->Head();
  return 0;
}

uint32_t ChooseMode(TvWindow, ModeRecord* offered, uint32_t offeredCount, uint32_t) {
  std::string line = "choose " + std::to_string(offeredCount) + ":";
  for (uint32_t i = 0; i < offeredCount && i < MODE_TABLE_RECORDS; ++i) {
    line += (i == 0 ? " " : ", ") + std::string(offered[i].modeText);
  }
  Say(line);
  const std::string& choose = running.settings->choose;
  if (choose.rfind("code:", 0) == 0)
    return static_cast<uint32_t>(std::stoul(choose.substr(5)));
  for (uint32_t i = 0; i < offeredCount && i < MODE_TABLE_RECORDS; ++i) {
    if (choose == offered[i].modeText) {
      offered[i].chosen = 1;
      return 0;
    }
  }
  Say("choose: nothing marked");
  return 0;
}

uint32_t LogText(const char* text) {
  if (text != nullptr && !kelhost::InstallLog::IsStamp(text))
    Say(std::string("log ") + text);
  return 0;
}

// The unused callbacks of a primary call; the module never calls them here.
uint32_t ReadMonitorConfig(TvWindow, const char*, void*) {
  return 1;
}
uint32_t ReadAdapterConfig(TvWindow, const char*, ConfigSelection*) {
  return 1;
}

bool ParseSetting(const std::string& arg, CallSettings& call) {
  const size_t equals = arg.find('=');
  const std::string key = arg.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
  if (arg == "selected") {
    call.selected = true;
  } else if (equals == std::string::npos) {
    return false;
  } else if (key == "mode") {
    call.mode = value;
  } else if (key == "utility") {
    call.utility = value;
  } else if (key == "entries" && (value == "fail" || value == "empty")) {
    call.entries = value;
  } else if (key == "choose") {
    call.choose = value;
  } else if (key == "answers") {
    call.answers = value;
  } else if (key == "transcript") {
    call.transcript = value;
  } else if (key == "data") {
    call.data = value;
  } else {
    return false;
  }
  return true;
}

class TestHost {
 public:
  TestHost(const kelhost::Package& package, KelmarisEntryPointFn primary,
           KelmarisEntryPointFn selected, fs::path dataFile)
      : package_(package), primary_(primary), selected_(selected), dataFile_(std::move(dataFile)) {}

  bool Run(int number, const CallSettings& call) {
    Say("call " + std::to_string(number));
    if (!PrepareDataFile(call) || !ConfigureFrontEnd(call))
      return false;
    kelhost::EntryList list(package_.primary);
    running = {&call, &list};
    HostParams params;
    std::memset(&params, 0, sizeof(params));
    params.GetInstallEntries = GetInstallEntries;
    params.ChooseMode = ChooseMode;
    params.ReadMonitorConfig = ReadMonitorConfig;
    params.ReadAdapterConfig = ReadAdapterConfig;
    params.LogText = LogText;
    if (call.mode)
      params.requestedMode = call.mode->c_str();
    if (call.utility)
      params.utilityCommand = call.utility->c_str();
    const uint32_t result = (call.selected ? selected_ : primary_)(TV_DESKTOP, &params);
    running = {};
    Say("result " + std::to_string(result));
    Say("list:");
    for (const std::string& line : list.Lines())
      Say(line);
    return true;
  }

 private:
  bool PrepareDataFile(const CallSettings& call) const {
    if (!call.data)
      return true;
    std::error_code ec;
    if (*call.data == "none") {
      fs::remove(dataFile_, ec);
    } else {
      fs::copy_file(*call.data, dataFile_, fs::copy_options::overwrite_existing, ec);
    }
    if (ec)
      std::cerr << "primary-test-host: " << dataFile_ << ": " << ec.message() << '\n';
    return !ec;
  }

  static bool ConfigureFrontEnd(const CallSettings& call) {
    if (call.answers.empty() && call.transcript.empty())
      return true;
    std::string error;
    if (!talven::ui::ConfigureFrontEnd({"script", call.answers, call.transcript}, error)) {
      std::cerr << "primary-test-host: " << error << '\n';
      return false;
    }
    return true;
  }

  const kelhost::Package& package_;
  KelmarisEntryPointFn primary_;
  KelmarisEntryPointFn selected_;
  fs::path dataFile_;
};

// The number of threads of this process.
size_t ThreadCount() {
  std::error_code ec;
  size_t count = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
    ++count;
  return count;
}

// Waits (at most 10 s) until the process has no more threads than before the calls. The
// detection thread posts its outcome and then ends itself; the dialog, and so the call, may
// return while that thread is still on its way out through the module's code, and freeing
// the module under it would crash the process. A host has no handle on that thread, so it
// waits for the process's thread count to come back.
void WaitForThreadsToEnd(size_t baseline) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ThreadCount() > baseline && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

KelmarisEntryPointFn EntryPoint(TvModule module, uint32_t ordinal) {
  void* procedure = nullptr;
  if (QueryProcAddress(module, ordinal, nullptr, &procedure) != 0)
    return nullptr;
  return reinterpret_cast<KelmarisEntryPointFn>(procedure);
}

int Main(int argc, char** argv) {
  fs::path machine, dll, packageFile, dataFile;
  std::vector<CallSettings> calls;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--machine" || arg == "--dll" || arg == "--package" || arg == "--data-file") &&
        i + 1 < argc) {
      fs::path& target = arg == "--machine"   ? machine
                         : arg == "--dll"     ? dll
                         : arg == "--package" ? packageFile
                                              : dataFile;
      target = argv[++i];
    } else if (arg == "call") {
      calls.emplace_back();
    } else if (calls.empty() || !ParseSetting(arg, calls.back())) {
      std::cerr << "primary-test-host: unexpected argument '" << arg << "'\n";
      return 2;
    }
  }
  if (machine.empty() || dll.empty() || packageFile.empty() || calls.empty()) {
    std::cerr << "primary-test-host: --machine, --dll, --package and a call are needed\n";
    return 2;
  }
  for (const CallSettings& call : calls) {
    if (call.data && dataFile.empty()) {
      std::cerr << "primary-test-host: data= needs --data-file\n";
      return 2;
    }
  }

  talven::SelectMachine(fs::absolute(machine));
  std::string error;
  const std::optional<kelhost::Package> package = kelhost::LoadPackage(packageFile, error);
  if (!package) {
    std::cerr << "primary-test-host: " << error << '\n';
    return 2;
  }
  TvModule module = 0;
  if (const TvResult rc = talven::LoadModuleFromHostPath(dll, &module); rc != 0) {
    std::cerr << "primary-test-host: cannot load " << dll << ": " << rc << '\n';
    return 2;
  }
  const KelmarisEntryPointFn primary = EntryPoint(module, KELMARIS_ORDINAL_DEFAULT_PRIMARY);
  const KelmarisEntryPointFn selected = EntryPoint(module, KELMARIS_ORDINAL_SELECTED_PRIMARY);
  if (primary == nullptr || selected == nullptr) {
    std::cerr << "primary-test-host: no primary entry points\n";
    return 2;
  }

  const size_t threadsBefore = ThreadCount();
  TestHost host(*package, primary, selected, dataFile);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!host.Run(static_cast<int>(i + 1), calls[i]))
      return 2;
  }

  WaitForThreadsToEnd(threadsBefore);
  int loads = 0;
  while (FreeModule(module) == 0)
    ++loads;
  Say("loads " + std::to_string(loads));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Main(argc, argv);
}
