// The installation host proper: the HostParams it hands the module, and the callbacks that
// answer the module (the install entries, the mode choice, the two configuration readers
// and the log).
//
// The callbacks are plain C functions without a context argument, as the module calls
// them; they reach the one Host of the process through Host::current_, which is set for
// the life of the Host (the module's detection thread logs through it as well).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "apps/kelmaris-host/chooser.h"
#include "apps/kelmaris-host/entry_list.h"
#include "apps/kelmaris-host/install_log.h"
#include "apps/kelmaris-host/outcome.h"
#include "apps/kelmaris-host/package.h"
#include "apps/kelmaris-host/progress.h"
#include "kelmaris/kelmaris.h"
#include "platform/window_services.h"

namespace kelhost {

struct PrimaryRequest {
  std::optional<std::string> mode;     // requestedMode, or none
  std::optional<std::string> utility;  // utilityCommand, or none
};

class Host {
 public:
  Host(const Package& package, InstallLog& log, Progress& progress, Chooser& chooser);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Calls a primary entry point with the package's lists and the request.
  uint32_t CallPrimary(KelmarisEntryPointFn entry, const std::string& name,
                       const PrimaryRequest& request);
  // Calls a secondary entry point with the package's secondary list.
  uint32_t CallSecondary(KelmarisEntryPointFn entry, const std::string& name);

  // "result N", then the two lists as they read now.
  void PrintResult(std::ostream& out, uint32_t result) const;
  // The two lists as they read now.
  std::vector<PackageEntry> PrimaryEntries() const { return primary_.Entries(); }
  std::vector<PackageEntry> SecondaryEntries() const { return secondary_.Entries(); }

  // What the host saw of the call that returned result.
  CallOutcome Outcome(uint32_t result, bool primary) const;

 private:
  HostParams MakeParams();
  uint32_t Call(KelmarisEntryPointFn entry, const std::string& name, const HostParams& params);

  // The callbacks.
  static uint32_t GetInstallEntries(InstallEntry** head, uint32_t zero1, uint32_t zero2);
  static uint32_t ChooseMode(TvWindow owner, ModeRecord* offered, uint32_t offeredCount,
                             uint32_t zero);
  static uint32_t ReadMonitorConfig(TvWindow owner, const char* fileName, void* area);
  static uint32_t ReadAdapterConfig(TvWindow owner, const char* fileName,
                                    ConfigSelection* selection);
  static uint32_t LogText(const char* text);

  void NoteCancelled();
  void NoteReaderError(const std::string& error);
  void NoteOffered(const std::vector<std::string>& modes);

  static std::atomic<Host*> current_;

  const Package& package_;
  InstallLog& log_;
  Progress& progress_;
  Chooser& chooser_;
  EntryList primary_;
  EntryList secondary_;
  std::string requestedMode_;  // the texts HostParams points to during a call
  std::string utilityCommand_;
  bool modeRequested_ = false;
  // What the call did, for its closing line; the detection thread logs too.
  mutable std::mutex outcomeMutex_;
  std::vector<std::string> logTexts_;
  bool choiceCancelled_ = false;
  std::string readerError_;
  std::optional<std::vector<std::string>> offeredModes_;
  std::vector<std::string> primaryBefore_;
  std::vector<std::string> secondaryBefore_;
  // The thread that calls the module; its detection thread logs from another.
  std::thread::id thread_ = std::this_thread::get_id();
};

}  // namespace kelhost
