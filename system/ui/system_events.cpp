// The windowing engine as the listener of the operating-system part's events: the
// hard-error box and the session line go to the front end (and so to the transcript),
// and while a DOS session runs, its clock and what the system says about it are status
// lines of the dialog that waits for it (the active dialog: 315 during a detection).
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "system/events.h"
#include "system/os/handle_table.h"
#include "system/ui/engine.h"
#include "system/ui/session_clock.h"

namespace talven::ui {

namespace {

using Clock = std::chrono::steady_clock;

// The status lines of the running sessions. A thread of its own sets the clock line once
// a second while a session runs; the lines go when the last session has ended. Status
// lines are set with mutex_ held, so that a tick and the clearing at the end never cross;
// the front end is called meanwhile, so it must never call back into this class.
class SessionLines {
 public:
  ~SessionLines() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  void Running(const SystemEvents::SessionRun& run) {
    std::lock_guard lock(mutex_);
    runs_[run.sessionId] = run;
    // What runs and its clock, beside the dialog at once; the ticking thread moves the
    // clock on.
    SetLine(kProgramKey,
            "DOS session: " + run.program + (run.inputs.empty() ? "" : " ") + run.inputs);
    SetClock(run);
    if (!ticking_ && !stop_) {
      // A thread that ticked for an earlier session has ended (or is about to return).
      if (thread_.joinable())
        thread_.join();
      ticking_ = true;
      try {
        thread_ = std::thread([this] { Tick(); });
      } catch (const std::system_error&) {
        ticking_ = false;  // no clock then: the session runs all the same
      }
    }
    cv_.notify_all();
  }

  void Ended(uint32_t sessionId) {
    std::lock_guard lock(mutex_);
    runs_.erase(sessionId);
    if (runs_.empty())
      ClearAll();
    cv_.notify_all();
  }

  void Status(const std::string& key, const std::string& text) {
    std::lock_guard lock(mutex_);
    SetLine(key, text);
  }

 private:
  static constexpr const char* kProgramKey = "session-program";
  static constexpr const char* kClockKey = "session-clock";

  // A line of the active dialog, remembered to be taken away at the end (mutex_ held).
  void SetLine(const std::string& key, const std::string& text) {
    const TvWindow dialog = Engine::Get().ActiveDialog();
    if (!dialog)
      return;
    Engine::Get().SetStatus(dialog, key, text);
    if (text.empty())
      shown_.erase({dialog, key});
    else
      shown_.insert({dialog, key});
  }

  void Tick() {
    std::unique_lock lock(mutex_);
    while (!stop_ && !runs_.empty()) {
      // The newest session's clock (one detection runs at a time; tests may start more).
      const SystemEvents::SessionRun* newest = nullptr;
      for (const auto& [id, run] : runs_) {
        if (!newest || run.started >= newest->started)
          newest = &run;
      }
      const SystemEvents::SessionRun run = *newest;
      const std::chrono::seconds elapsed = SetClock(run);
      // The next whole second of the session's time.
      const Clock::time_point next = run.started + elapsed + std::chrono::seconds(1);
      cv_.wait_until(lock, next,
                     [&] { return stop_ || runs_.empty() || !runs_.count(run.sessionId); });
    }
    ticking_ = false;
  }

  // The clock line of run, now, on the active dialog (mutex_ held); the time it shows.
  std::chrono::seconds SetClock(const SystemEvents::SessionRun& run) {
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - run.started);
    // The limit in whole seconds, and what is left of it by the same count, so that the
    // two always add up to the limit.
    std::optional<std::chrono::seconds> left;
    if (run.deadline)
      left = std::chrono::round<std::chrono::seconds>(*run.deadline - run.started) - elapsed;
    const TvWindow dialog = Engine::Get().ActiveDialog();
    if (dialog != clockDialog_ && clockDialog_)
      Engine::Get().SetStatus(clockDialog_, kClockKey, "");
    clockDialog_ = dialog;
    if (dialog)
      Engine::Get().SetStatus(dialog, kClockKey, SessionClockLine(elapsed, left));
    return elapsed;
  }

  // Takes every line away (mutex_ held).
  void ClearAll() {
    if (clockDialog_)
      Engine::Get().SetStatus(clockDialog_, kClockKey, "");
    clockDialog_ = 0;
    for (const auto& [dialog, key] : shown_)
      Engine::Get().SetStatus(dialog, key, "");
    shown_.clear();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<uint32_t, SystemEvents::SessionRun> runs_;
  std::set<std::pair<TvWindow, std::string>> shown_;  // lines set through Status
  TvWindow clockDialog_ = 0;
  std::thread thread_;
  bool ticking_ = false;
  bool stop_ = false;
};

class FrontEndEvents final : public SystemEvents {
 public:
  FrontEndEvents() { SetSystemEvents(this); }
  ~FrontEndEvents() override { SetSystemEvents(nullptr); }

  // Both may come from any thread; one that a dialog's initialisation set going is told
  // after that dialog's open line (Engine::AwaitOtherThreadsOpenings).
  void HardErrorBox(char drive) override {
    Engine::Get().AwaitOtherThreadsOpenings();
    Engine::Get().Front()->HardErrorBox(drive);
  }
  void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                      uint32_t rc) override {
    Engine::Get().AwaitOtherThreadsOpenings();
    Engine::Get().Front()->SessionStarted(program, inputs, type, rc);
  }
  void SessionRunning(const SessionRun& run) override { lines_.Running(run); }
  void SessionEnded(uint32_t sessionId) override { lines_.Ended(sessionId); }
  void SessionStatus(const std::string& key, const std::string& text) override {
    lines_.Status(key, text);
  }

 private:
  SessionLines lines_;
};

// Registered when libtalven.so is loaded, so that no event of the process is missed, even
// one that comes before the first window. Never destroyed: a session's watcher thread,
// detached, may still tell it of the session's end while the process runs its exit
// handlers.
[[maybe_unused]] FrontEndEvents& listener = Immortal<FrontEndEvents>();

}  // namespace

}  // namespace talven::ui
