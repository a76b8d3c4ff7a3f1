// utility-scenario: runs the module's utility dialogs and RunUtilityFromCommand in a
// process of their own, on the machine named by TALVEN_MACHINE, the way the install flow
// runs them. The tests start it with an answers file for the script front end and read
// back what it prints, the transcript and the machine's files.
//
//   utility-scenario ACTION...
//     choice                 run dialog 317 with UtilityChoiceDialogProc
//     location               run dialog 316 with UtilityLocationDialogProc
//     command TEXT           RunUtilityFromCommand(TEXT, desktop)
//     utility-requested N    set UtilityRequested beforehand
//
// Printed, one line each: "choice code=N", "location code=N", "command result=N", and at
// the end "utility-requested=N", "help-instance=0|1" and "anchors-opened=N" (anchors that
// the module opened and did not close).
//
// The dialogs' templates and strings come from the real KELMARIS.DLL beside this program,
// loaded as a module the way LoadResourceModule would; ResourceModule 0 would mean "none".
// This program also carries the module's compiled resources as module 0, the host
// program, whose help table 900 the help instance reads.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/module_state.h"
#include "platform/window_services.h"
#include "system/os/modules.h"
#include "ui/resource_ids.h"
#include "ui/utility_dialogs.h"

namespace {

// Anchors opened and not closed. The module's objects are linked into this program, so its
// calls of OpenAnchor and CloseAnchor come to the two definitions below, which count and
// pass the call on to the system's.
std::atomic<int> openAnchors{0};

template <typename Function>
Function SystemService(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Usage() {
  std::fprintf(stderr,
               "usage: utility-scenario (choice|location|command TEXT|"
               "utility-requested N)...\n");
  return 2;
}

}  // namespace

extern "C" TvAnchor OpenAnchor(void) {
  static const auto systemOpen = SystemService<TvAnchor (*)()>("OpenAnchor");
  const TvAnchor anchor = systemOpen();
  if (anchor != 0) {
    ++openAnchors;
  }
  return anchor;
}

extern "C" TvResult CloseAnchor(TvAnchor anchor) {
  static const auto systemClose = SystemService<TvResult (*)(TvAnchor)>("CloseAnchor");
  const TvResult rc = systemClose(anchor);
  if (rc == 0) {
    --openAnchors;
  }
  return rc;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    return Usage();
  }
  const std::filesystem::path module =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "KELMARIS.DLL";
  if (talven::LoadModuleFromHostPath(module, &State->ResourceModule) != 0) {
    std::fprintf(stderr, "utility-scenario: cannot load %s\n", module.c_str());
    return 2;
  }

  for (int i = 1; i < argc; ++i) {
    const std::string_view action = argv[i];
    if (action == "choice") {
      const uint32_t code = RunModalDialog(TV_DESKTOP, TV_DESKTOP, UtilityChoiceDialogProc,
                                           State->ResourceModule, DLG_UTILITY_CHOICE, nullptr);
      std::printf("choice code=%u\n", code);
    } else if (action == "location") {
      const uint32_t code = RunModalDialog(TV_DESKTOP, TV_DESKTOP, UtilityLocationDialogProc,
                                           State->ResourceModule, DLG_UTILITY_LOCATION, nullptr);
      std::printf("location code=%u\n", code);
    } else if (action == "command" && i + 1 < argc) {
      // A writable copy in a 260-byte block, as the install flow passes it.
      char line[TEXT_BUFFER_SIZE] = {};
      std::snprintf(line, sizeof line, "%s", argv[++i]);
      std::printf("command result=%u\n", RunUtilityFromCommand(line, TV_DESKTOP));
    } else if (action == "utility-requested" && i + 1 < argc) {
      State->UtilityRequested = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
    std::fflush(stdout);
  }

  std::printf("utility-requested=%u\n", State->UtilityRequested);
  std::printf("help-instance=%u\n", Process.HelpInstance != 0 ? 1u : 0u);
  std::printf("anchors-opened=%d\n", openAnchors.load());
  return 0;
}
