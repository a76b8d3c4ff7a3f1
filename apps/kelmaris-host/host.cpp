/*
 * Runs the module's entry points and serves the calls the module makes back into the host. A call
 * gets a parameter block with the callbacks; these receive no host pointer, so they find the
 * object through current_, which the constructor sets and the destructor clears. The Host must
 * therefore outlive the module's calls, and one Host at a time can be served. The callbacks leave
 * notes (offered modes, cancellation, reader error, log texts) under outcomeMutex_, since log
 * texts may come from another thread. Outcome joins these notes with what changed in the two lists
 * since construction.
 */
#include "apps/kelmaris-host/host.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "apps/kelmaris-host/config_files.h"
#include "apps/kelmaris-host/host_codes.h"
#include "platform/window_services.h"

namespace kelhost {

namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items)
    joined += (joined.empty() ? "" : ", ") + item;
  return joined;
}

// What the host keeps of the chosen monitor in the module's monitor area (the module reads
// none of it): a tag, the 1-based number, and the three fields as NUL-terminated texts.
void FillMonitorArea(void* area, size_t number, const MonitorType& monitor) {
  char* out = static_cast<char*>(area);
  std::memset(out, 0, KELMARIS_MONITOR_CONFIG_AREA_SIZE);
  // Each NUL is added as a character of its own, because a string literal would be cut at it.
  // Monitor 2, named "A" with "31.5" and "60", takes 10 + 2 + 5 + 3 = 20 bytes.
  const std::string texts = "MONITOR " + std::to_string(number) + '\0' + monitor.name + '\0' +
                            monitor.horizontal + '\0' + monitor.vertical + '\0';
  // Longer texts are cut at the area's size, so the copy cannot run past it.
  std::memcpy(out, texts.data(), std::min<size_t>(texts.size(), KELMARIS_MONITOR_CONFIG_AREA_SIZE));
}

// The utility command's program: the text up to its first blank, as the module takes it.
std::string ProgramPart(const std::string& command) {
  // Without a blank, find gives npos and substr returns the whole command.
  return command.substr(0, command.find(' '));
}

// Whether the module will find the utility's program (its probe, with the hard-error
// pop-ups off).
bool UtilityProgramExists(const std::string& command) {
  const std::string program = ProgramPart(command);
  if (command.size() <= 3)
    return false;
  // Nothing may return between the two switches, or the pop-ups would stay off for the rest of the
  // run.
  SetHardErrorPopups(TV_HARDERROR_OFF);
  const TvResult rc = QueryPathInfo(program.c_str());
  SetHardErrorPopups(TV_HARDERROR_ON);
  return rc == 0;
}

}  // namespace

std::atomic<Host*> Host::current_{nullptr};

// The two "before" snapshots are read from the lists, so the class must declare them after
// primary_ and secondary_: members are initialised in the order of their declaration.
Host::Host(const Package& package, InstallLog& log, Progress& progress, Chooser& chooser)
    : package_(package),
      log_(log),
      progress_(progress),
      chooser_(chooser),
      primary_(package.primary),
      secondary_(package.secondary),
      primaryBefore_(primary_.Lines()),
      secondaryBefore_(secondary_.Lines()) {
  current_.store(this);
}

Host::~Host() {
  current_.store(nullptr);
}

HostParams Host::MakeParams() {
  HostParams params;
  // Zeroed so that requestedMode and utilityCommand stay null unless CallPrimary sets them.
  std::memset(&params, 0, sizeof(params));
  params.GetInstallEntries = GetInstallEntries;
  params.ChooseMode = ChooseMode;
  params.ReadMonitorConfig = ReadMonitorConfig;
  params.ReadAdapterConfig = ReadAdapterConfig;
  params.LogText = LogText;
  // The secondary list travels in the block itself, null when empty; the primary one is handed out
  // by GetInstallEntries.
  params.secondaryEntries = secondary_.Head();
  return params;
}

uint32_t Host::Call(KelmarisEntryPointFn entry, const std::string& name, const HostParams& params) {
  // Said before the call, so that the progress still names the entry point when it does not
  // return.
  progress_.Say("calling " + name);
  const uint32_t result = entry(TV_DESKTOP, &params);
  progress_.Say(name + " returned " + std::to_string(result));
  return result;
}

uint32_t Host::CallPrimary(KelmarisEntryPointFn entry, const std::string& name,
                           const PrimaryRequest& request) {
  HostParams params = MakeParams();
  if (request.mode) {
    // Copied into a member because params holds just a pointer; ChooseMode reads the same text for
    // its note.
    requestedMode_ = *request.mode;
    params.requestedMode = requestedMode_.c_str();
    modeRequested_ = true;
    progress_.Say("requested mode: " + requestedMode_);
  }
  if (request.utility) {
    utilityCommand_ = *request.utility;
    params.utilityCommand = utilityCommand_.c_str();
    progress_.Say("utility command: " + utilityCommand_);
    // The program is looked for when no mode is requested; both cases end in a note, and the call
    // goes ahead either way.
    if (request.mode) {
      progress_.Say("note: with a requested mode the module runs no utility");
    } else if (!UtilityProgramExists(utilityCommand_)) {
      progress_.Say("note: the utility program " + ProgramPart(utilityCommand_) +
                    " was not found: the module goes on without it and without a detection, "
                    "with the modes of an earlier one");
    }
  }
  // Lines() copies the texts, so the snapshot stays as it was while the module relinks nodes or
  // replaces name blocks in place.
  const std::vector<std::string> before = primary_.Lines();
  progress_.Say(
      "the module now finds the hardware's modes; the hardware detection runs when "
      "it needs to");
  const uint32_t result = Call(entry, name, params);
  if (primary_.Lines() != before)
    progress_.Say("primary list rewritten");
  return result;
}

uint32_t Host::CallSecondary(KelmarisEntryPointFn entry, const std::string& name) {
  const HostParams params = MakeParams();
  const std::vector<std::string> before = secondary_.Lines();
  const uint32_t result = Call(entry, name, params);
  if (secondary_.Lines() != before)
    progress_.Say("secondary entries renamed");
  return result;
}

void Host::PrintResult(std::ostream& out, uint32_t result) const {
  out << "result " << result << '\n';
  out << "primary:\n";
  // A plain entry prints as its name followed by a bare tab, so each line has the same two fields.
  for (const std::string& line : primary_.Lines())
    out << line << '\n';
  out << "secondary:\n";
  for (const std::string& line : secondary_.Lines())
    out << line << '\n';
  out.flush();
}

// The lock covers the notes but not the lists, which are read outside it: call this once the
// module's call has returned, or the lists could change under the reading.
CallOutcome Host::Outcome(uint32_t result, bool primary) const {
  CallOutcome outcome;
  outcome.result = result;
  outcome.primary = primary;
  {
    std::lock_guard lock(outcomeMutex_);
    outcome.logTexts = logTexts_;
    outcome.choiceCancelled = choiceCancelled_;
    outcome.readerError = readerError_;
    outcome.offeredModes = offeredModes_;
  }
  const std::vector<std::string> primaryNow = primary_.Lines();
  const std::vector<std::string> secondaryNow = secondary_.Lines();
  // Measured against the state at construction, so the changes of a primary and a secondary call
  // on the same Host both count.
  outcome.listsChanged = primaryNow != primaryBefore_ || secondaryNow != secondaryBefore_;
  // The rewritten list keeps the chosen mode's entry (and plain ones); the renamed
  // secondary entries all carry the adapter's text.
  for (const std::string& line : primaryNow) {
    // "VGA<TAB>M" yields "M"; "VGA<TAB>" has nothing after its tab, so the loop moves on. The
    // first entry with a mode supplies it, whether or not the list changed.
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab + 1 < line.size()) {
      outcome.installedMode = line.substr(tab + 1);
      break;
    }
  }
  if (secondaryNow != secondaryBefore_ && !secondaryNow.empty())
    outcome.adapter = secondaryNow.front().substr(0, secondaryNow.front().find('\t'));
  return outcome;
}

// ---- Callbacks ------------------------------------------------------------------------------

uint32_t Host::GetInstallEntries(InstallEntry** head, uint32_t, uint32_t) {
  // The module gets the real head node, not a copy, so its edits show in primary_.Lines()
  // afterwards. The nodes remain the property of the EntryList.
  Host& host = *current_.load();
  *head = host.primary_.Head();
  host.progress_.Say("GetInstallEntries: " + std::to_string(host.primary_.Size()) +
                     " primary entries");
  return kOk;
}

uint32_t Host::ChooseMode(TvWindow, ModeRecord* offered, uint32_t offeredCount, uint32_t) {
  Host& host = *current_.load();
  std::vector<std::string> modes;
  // Bounded by the size of the module's table as well as by its count; strnlen likewise stops at
  // the field's end when a text fills it without a NUL.
  for (uint32_t i = 0; i < offeredCount && i < KELMARIS_MAX_OFFERED_MODES; ++i) {
    modes.emplace_back(offered[i].modeText, strnlen(offered[i].modeText, KELMARIS_MODE_TEXT_SIZE));
  }
  host.progress_.Say("ChooseMode: " + std::to_string(modes.size()) +
                     " modes offered: " + Join(modes));
  // Noted before the question is put, so that Outcome has the offered modes even after a cancelled
  // choice.
  host.NoteOffered(modes);
  if (host.modeRequested_) {
    host.progress_.Say("note: the requested mode " + host.requestedMode_ +
                       " is not among the modes offered, so one is chosen here");
  }
  // The list by size and colours, with the usual mode marked (ArrangeModes).
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  // Should the sizes stay 0, no mode with a real width and height fits, and ArrangeModes can
  // recommend just the package's default.
  QueryScreenSize(&screenWidth, &screenHeight);
  const ModeList list = ArrangeModes(modes, host.package_.defaultMode, screenWidth, screenHeight);
  std::vector<std::string> shown;
  for (size_t index : list.order)
    shown.push_back(modes[index]);
  if (list.recommended)
    host.progress_.Say("recommended mode: " + shown[*list.recommended]);
  const std::optional<size_t> at =
      host.chooser_.Choose("mode", "Display mode", shown, list.recommended);
  // A position beyond the list counts as a cancellation, which also protects the indexing below.
  if (!at || *at >= shown.size()) {
    host.progress_.Say("mode choice cancelled");
    host.NoteCancelled();
    return kCancelled;
  }
  // The answer is a position in the sorted list and must go back through order to reach the
  // module's record. With a large mode offered before a small one, order is {1, 0}: position 0
  // marks offered[1].
  const size_t chosen = list.order[*at];
  offered[chosen].chosen = 1;
  host.progress_.Say("mode chosen: " + modes[chosen]);
  return kOk;
}

uint32_t Host::ReadAdapterConfig(TvWindow, const char* fileName, ConfigSelection* selection) {
  Host& host = *current_.load();
  // When nothing matches, this is still a path in the folder, and the reader then reports the
  // missing file by name.
  const std::filesystem::path file = FindConfigFile(host.package_.folder, fileName);
  host.progress_.Say("ReadAdapterConfig: reading " + file.string());
  const ConfigFile<std::string> adapters = ReadAdapterFile(file);
  // The module gets the fault as a bare code; the message with file and line is kept for Outcome.
  if (adapters.code != kOk) {
    host.progress_.Error(adapters.error);
    host.NoteReaderError(adapters.error);
    return adapters.code;
  }
  host.progress_.Say("adapters offered: " + Join(adapters.items));
  // The items are shown in file order, so the position chosen is directly an index into
  // adapters.items.
  const std::optional<size_t> chosen =
      host.chooser_.Choose("adapter", "Display adapter", adapters.items, std::nullopt);
  if (!chosen || *chosen >= adapters.items.size()) {
    host.progress_.Say("adapter choice cancelled");
    host.NoteCancelled();
    return kCancelled;
  }
  // The texts packed one behind the other (the reader checked that they fit), and the
  // 1-based number of the chosen one. The first 256 bytes are the reader's own: unused.
  std::memset(selection, 0, sizeof(*selection));
  size_t at = 0;
  // The extra byte copies each text's NUL: "ABC" goes to offset 0, "DE" to 4, and at ends at 7.
  for (const std::string& text : adapters.items) {
    std::memcpy(selection->choiceTexts + at, text.c_str(), text.size() + 1);
    at += text.size() + 1;
  }
  selection->selectionIndex = static_cast<uint32_t>(*chosen + 1);
  host.progress_.Say("adapter chosen: " + adapters.items[*chosen]);
  return kOk;
}

uint32_t Host::ReadMonitorConfig(TvWindow, const char* fileName, void* area) {
  Host& host = *current_.load();
  const std::filesystem::path file = FindConfigFile(host.package_.folder, fileName);
  host.progress_.Say("ReadMonitorConfig: reading " + file.string());
  const ConfigFile<MonitorType> monitors = ReadMonitorFile(file);
  if (monitors.code != kOk) {
    host.progress_.Error(monitors.error);
    host.NoteReaderError(monitors.error);
    return monitors.code;
  }
  std::vector<std::string> names;
  // The labels are for display and keep the order of monitors.items, so one index serves both.
  for (const MonitorType& monitor : monitors.items) {
    names.push_back(monitor.name + " (" + monitor.horizontal + " kHz, " + monitor.vertical +
                    " Hz)");
  }
  host.progress_.Say("monitors offered: " + Join(names));
  const std::optional<size_t> chosen =
      host.chooser_.Choose("monitor", "Monitor type", names, std::nullopt);
  if (!chosen || *chosen >= names.size()) {
    host.progress_.Say("monitor choice cancelled");
    host.NoteCancelled();
    return kCancelled;
  }
  // Clears the full KELMARIS_MONITOR_CONFIG_AREA_SIZE bytes first, so area must be at least that
  // large.
  FillMonitorArea(area, *chosen + 1, monitors.items[*chosen]);
  host.progress_.Say("monitor chosen: " + names[*chosen]);
  return kOk;
}

void Host::NoteCancelled() {
  std::lock_guard lock(outcomeMutex_);
  choiceCancelled_ = true;
}

void Host::NoteOffered(const std::vector<std::string>& modes) {
  std::lock_guard lock(outcomeMutex_);
  offeredModes_ = modes;
}

void Host::NoteReaderError(const std::string& error) {
  // A later reader's error replaces an earlier one.
  std::lock_guard lock(outcomeMutex_);
  readerError_ = error;
}

uint32_t Host::LogText(const char* text) {
  // This callback accepts a missing Host: a text that arrives after the destructor is dropped and
  // still answered with kOk.
  Host* host = current_.load();
  if (host == nullptr || text == nullptr)
    return kOk;
  const std::string piece(text);
  host->log_.Append(piece);
  // Stamps go to the install log alone, and stay out of both the outcome and the progress.
  if (!InstallLog::IsStamp(piece)) {
    {
      // The inner block releases the mutex before Say, so no output happens while it is held.
      std::lock_guard lock(host->outcomeMutex_);
      host->logTexts_.push_back(piece);
    }
    const bool detection = std::this_thread::get_id() != host->thread_;
    host->progress_.Say(std::string(detection ? "log (detection thread): " : "log: ") + piece);
  }
  return kOk;
}

}  // namespace kelhost
