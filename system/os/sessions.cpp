// StartSession: checks the start request field by field, starts the DOS session on the
// machine's backend ([session] backend), and leaves a watcher thread to wait for its end
// and write the termination notice into the request's queue.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/os_services.h"
#include "system/events.h"
#include "system/machine.h"
#include "system/os/dos_path.h"
#include "system/os/dos_text.h"
#include "system/os/dosbox_backend.h"
#include "system/os/queues.h"
#include "system/os/session_backend.h"
#include "system/os/session_report.h"
#include "system/service_table.h"

namespace talven {

namespace {

// Program control bits a request may carry: visible (0), invisible, maximised,
// minimised, no auto-close, and "use the position fields".
constexpr uint16_t kKnownControlBits = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x8000;

std::atomic<uint32_t> nextSessionId{1};

// The status line of a DOSBox without a screen.
constexpr const char* kHeadlessKey = "dosbox-screen";

// The start-up files of the boot drive as a session found them: whether each is there,
// and its size and modification time. A program that writes one changes its stamp.
struct StartupStamp {
  struct File {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const File&) const = default;
  };
  File files[2];
  bool operator==(const StartupStamp&) const = default;
};

StartupStamp StampStartupFiles(const MachineConfig& machine) {
  StartupStamp stamp;
  const std::string boot(1, machine.bootDrive);
  const char* const names[2] = {":\\CONFIG.SYS", ":\\AUTOEXEC.BAT"};
  for (int i = 0; i < 2; ++i) {
    HostPath file;
    if (DosPathResolver(machine).Resolve(boot + names[i], PathUse::Existing, file) != 0)
      continue;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file.host, ec);
    const auto written = std::filesystem::last_write_time(file.host, ec);
    if (!ec)
      stamp.files[i] = StartupStamp::File{true, size, written};
  }
  return stamp;
}

std::mutex reportMutex;
std::optional<SessionReport> lastReport;

// Session ids travel in a 16-bit field of the notice: 1 to 65535, then round again.
uint32_t NewSessionId() {
  for (;;) {
    uint32_t id = nextSessionId.fetch_add(1) & 0xFFFF;
    if (id != 0)
      return id;
  }
}

struct CheckedRequest {
  SessionLaunch launch;
  bool related = false;
  std::string termQueue;  // "" none
};

// A text field: none is allowed where optional; otherwise at most 259 characters.
TvResult TextField(const char* text, bool optional, std::string& out) {
  if (!text)
    return optional ? TV_NO_ERROR : TV_ERROR_SMG_INVALID_PARAMETER;
  std::string_view view = CallerText(text, kMaxDosPath);
  if (view.size() > kMaxDosPath)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  out.assign(view);
  return TV_NO_ERROR;
}

TvResult CheckRequest(const SessionStartRequest* r, const MachineConfig& machine,
                      CheckedRequest& out) {
  if (!r)
    return TV_ERROR_INVALID_PARAMETER;
  if (r->length != sizeof(SessionStartRequest))
    return TV_ERROR_SMG_INVALID_LENGTH;
  out.launch.type = r->sessionType;
  if (r->related != TV_SESSION_UNRELATED && r->related != TV_SESSION_RELATED) {
    return TV_ERROR_SMG_INVALID_RELATED_OPT;
  }
  if (r->foreground != TV_SESSION_FOREGROUND && r->foreground != TV_SESSION_BACKGROUND) {
    return TV_ERROR_SMG_INVALID_PARAMETER;
  }
  if (r->trace != 0)
    return TV_ERROR_SMG_INVALID_PARAMETER;  // no tracing here
  std::string title;
  if (TvResult rc = TextField(r->title, true, title))
    return rc;
  if (TvResult rc = TextField(r->program, false, out.launch.program))
    return rc;
  if (out.launch.program.empty())
    return TV_ERROR_SMG_INVALID_PARAMETER;
  if (TvResult rc = TextField(r->inputs, true, out.launch.inputs))
    return rc;
  if (TvResult rc = TextField(r->termQueue, true, out.termQueue))
    return rc;
  // The session's environment is the machine's; a caller's own one cannot be given.
  if (r->environment)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  if (r->inheritance > 1)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  if (r->sessionType != 0 && r->sessionType != TV_SESSION_DOS_FULLSCREEN &&
      r->sessionType != TV_SESSION_DOS_WINDOWED) {
    return TV_ERROR_SMG_INVALID_SESSION_TYPE;
  }
  if (r->iconFile || r->programHandle != 0)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  if ((r->programControl & ~kKnownControlBits) != 0)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  if (r->reserved != 0)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  if (!r->objectBuffer && r->objectBufferLength != 0)
    return TV_ERROR_SMG_INVALID_PARAMETER;
  out.related = r->related == TV_SESSION_RELATED;
  if (!out.related)
    out.termQueue.clear();  // only a related session's end is reported
  if (!out.termQueue.empty() && !QueueExists(out.termQueue))
    return TV_ERROR_QUE_NAME_NOT_EXIST;
  // The program must be a file of the machine.
  HostPath program;
  if (TvResult rc =
          DosPathResolver(machine).Resolve(out.launch.program, PathUse::Existing, program)) {
    return rc;
  }
  if (program.isDirectory)
    return TV_ERROR_ACCESS_DENIED;
  out.launch.type = r->sessionType == 0 ? unsigned{TV_SESSION_DOS_FULLSCREEN} : r->sessionType;
  out.launch.background = r->foreground == TV_SESSION_BACKGROUND;
  return TV_NO_ERROR;
}

// DOSBox without a window: no key reaches a program in it.
bool DosboxWithoutScreen(const MachineConfig& machine) {
  return machine.session.backend == "dosbox" && DosboxHeadless();
}

// Waits for the session's end; a related session's end goes to its queue as the
// termination notice (request word 0). A queue closed meanwhile gets nothing. While it
// waits, the person at the screen hears that the session runs (and, for DOSBox without a
// screen, that a program in it cannot be answered).
void WatchSession(std::shared_ptr<RunningSession> session, uint32_t sessionId,
                  std::string termQueue, SessionLaunch launch,
                  std::chrono::steady_clock::time_point started, StartupStamp before) {
  SystemEvents* events = CurrentSystemEvents();
  if (events) {
    events->SessionRunning(SystemEvents::SessionRun{sessionId, launch.program, launch.inputs,
                                                    started, session->Deadline()});
    if (DosboxWithoutScreen(CurrentMachine())) {
      events->SessionStatus(kHeadlessKey,
                            "DOSBox runs without a screen here: a monitor utility needs its "
                            "unattended option (/T:n for MONSEL.EXE)");
    }
  }
  uint16_t result = session->Wait();
  {
    // Before the notice: whoever waits for it (the module puts the start-up files back
    // then) finds the report made.
    std::lock_guard lock(reportMutex);
    lastReport = SessionReport{result, std::chrono::steady_clock::now() - started,
                               StampStartupFiles(CurrentMachine()) != before};
  }
  // Before the notice: whoever waits for it finds the session's lines gone.
  if (events)
    events->SessionEnded(sessionId);
  if (termQueue.empty())
    return;
  TerminationNotice notice{static_cast<uint16_t>(sessionId), result};
  WriteQueue(termQueue, 0,
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&notice), sizeof notice));
}

TvResult Start(const SessionStartRequest* request, uint32_t* sessionId, uint32_t* processId,
               bool forceBackground, CheckedRequest& checked) {
  const MachineConfig& machine = CurrentMachine();
  if (TvResult rc = CheckRequest(request, machine, checked))
    return rc;
  if (forceBackground)
    checked.launch.background = true;
  std::unique_ptr<SessionBackend> backend =
      machine.session.backend == "command" ? MakeCommandBackend() : MakeDosboxBackend();
  std::unique_ptr<RunningSession> session;
  const auto started = std::chrono::steady_clock::now();
  const StartupStamp before = StampStartupFiles(machine);
  if (TvResult rc = backend->Start(machine, checked.launch, session))
    return rc;
  if (!session)
    return TV_ERROR_SMG_SESSION_NOT_STARTED;
  uint32_t id = NewSessionId();
  if (sessionId)
    *sessionId = id;
  if (processId)
    *processId = session->ProcessId();
  std::shared_ptr<RunningSession> running = std::move(session);
  try {
    std::thread(WatchSession, running, id, checked.termQueue, checked.launch, started, before)
        .detach();
  } catch (const std::system_error&) {
    // No thread to be had: the session runs all the same, so its end is waited for here
    // rather than lost.
    WatchSession(running, id, checked.termQueue, checked.launch, started, before);
  }
  return TV_NO_ERROR;
}

}  // namespace

std::optional<SessionReport> LastSessionReport() {
  std::lock_guard lock(reportMutex);
  return lastReport;
}

}  // namespace talven

using namespace talven;

TvResult StartSession(const SessionStartRequest* request, uint32_t* sessionId,
                      uint32_t* processId) {
  CheckedRequest checked;
  TvResult rc;
  std::optional<uint32_t> fault = FaultFor(Service::StartSession);
  if (fault && *fault != TV_ERROR_SMG_START_IN_BACKGROUND) {
    rc = *fault;
  } else {
    // "Started in the background" as a fault still starts the session, in the
    // background, and then says so.
    rc = Start(request, sessionId, processId, fault.has_value(), checked);
    if (rc == TV_NO_ERROR && fault)
      rc = *fault;
  }
  if (SystemEvents* events = CurrentSystemEvents()) {
    events->SessionStarted(checked.launch.program, checked.launch.inputs, checked.launch.type, rc);
  }
  return rc;
}
