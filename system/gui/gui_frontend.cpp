// The graphical front end: the engine's dialogs, message boxes, open-file dialog, help
// panels and the host's choices as windows of GTK 3 (docs/gui.md).
//
// The engine calls it on the host's thread (and, for the hard-error box and the session
// line, on the detection thread); GTK runs on a thread of its own. Every toolkit call is
// handed to that thread. What a person does comes back the other way: a dialog's keys and
// clicks are queued, and the dialog's loop takes them in AwaitDialogInput, where the keys
// are mapped by the terminal front end's keyboard rules against the view of that moment
// (so a fast run of keys acts as it would one by one); the front end's own windows
// (boxes, choices, the file dialog) answer through a reply that the calling thread waits
// for.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "system/gui/dialog_window.h"
#include "system/gui/dosbox_window.h"
#include "system/gui/gtk_thread.h"
#include "system/gui/gui_plugin.h"
#include "system/gui/popups.h"
#include "system/ui/codepage.h"
#include "system/ui/hard_error_box.h"
#include "system/ui/terminal/dialog_keys.h"
#include "system/ui/terminal/focus.h"

namespace talven::ui::gui {

namespace {

// One answer, handed from the GTK thread to a thread that waits for it. Shared with the
// window's callback, which may fire again (a second click) after the waiter has gone.
template <class T>
class Reply {
 public:
  void Set(T value) {
    std::lock_guard lock(mutex_);
    if (value_)
      return;
    value_ = std::move(value);
    cv_.notify_all();
  }
  T Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

class GuiFrontEnd final : public FrontEnd {
 public:
  GuiFrontEnd(Setup setup, std::unique_ptr<GtkThread> gtk)
      : setup_(std::move(setup)), gtk_(std::move(gtk)), report_(setup_.reportDirectory) {
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Pictures of the windows for tests and documents come out the same on every run: no
    // blinking cursor caught half way, no style transition (a focus border fading in).
    if (report_.On()) {
      gtk_->Run([] {
        g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, "gtk-enable-animations",
                     FALSE, nullptr);
      });
    }
    gtk_->Run([this] { WatchDosbox(); });
  }
  ~GuiFrontEnd() override {
    gtk_->Run([&] {
      dosbox_.reset();
      help_.reset();
      boxes_.clear();
      dialogs_.clear();
    });
    gtk_.reset();
    if (eventFd_ >= 0)
      ::close(eventFd_);
  }

  void DialogOpened(const DialogView& view) override;
  void DialogEnded(const DialogView& view, uint32_t code) override;
  std::optional<DialogInput> AwaitDialogInput(const DialogView& view, PostWaiter& waiter) override;
  void InputRejected(const DialogView&, const DialogInput&, const std::string&) override { Beep(); }
  BoxInput AwaitBoxInput(const MessageBoxView& view) override;
  void BoxClosed(const MessageBoxView& view, uint32_t button) override;
  std::optional<std::string> RunFileDialog(const FileDialogView& view) override;
  void FileDialogClosed(const FileDialogView&, const std::optional<std::string>&) override {}
  std::optional<size_t> RunChoice(const ChoiceView& view) override;
  void ShowHelp(const HelpView& view) override;
  void Alarm(uint32_t) override { Beep(); }
  void HardErrorBox(char drive) override;
  void SessionStarted(const std::string&, const std::string&, unsigned, uint32_t) override {}
  void StatusChanged(const DialogView& view) override;

 private:
  // ---- The GTK thread's side ----
  void Queue(const DialogEvent& e);
  // Only the innermost dialog takes input, and none while a window of the front end's own
  // (a box, a choice, the file dialog) waits for an answer.
  void UpdateActive();
  void ReportWindow(const std::string& kind, const std::string& name, GtkWidget* window,
                    const std::vector<std::string>& lines);
  template <class W>
  void ShowPopup(W& window, bool keepAbove, const std::string& kind, const std::string& name);
  // The report's line for a popup once it is drawn: its place, size and title.
  void ReportPopup(PopupWindow& window, const std::string& kind, const std::string& name);
  // The dialog that opened last, which takes the input; null when there is none.
  DialogWindow* Innermost() const;
  // The window that a new one belongs to: the box up, else the innermost dialog; null
  // when there is none (the host's choices after the module's dialogs).
  GtkWidget* TopWindow() const;
  // DOSBox's window beside the innermost dialog, with its status line.
  void WatchDosbox();
  // Whether d, shown or made active, leaves the keyboard with DOSBox's window: while a
  // person answers a program there, a dialog that takes no input does not take it.
  bool KeepsDosboxsFocus(const DialogWindow& d) const;
  // Closes the help window when its owner goes.
  void OwnerClosing(GtkWidget* owner);
  void Beep() {
    gtk_->Post([] { gdk_display_beep(gdk_display_get_default()); });
  }

  // A message box up until it is answered (it stays up after a Help answer); name is its
  // name in the report.
  BoxInput RunBox(const MessageBoxView& view, const std::string& name);

  // ---- The dialog loop's side ----
  std::optional<DialogEvent> TakeEvent(TvWindow dialog);
  void SyncEdits(const DialogView& view);

  Setup setup_;
  std::unique_ptr<GtkThread> gtk_;
  Report report_;  // GTK thread

  // Windows, used on the GTK thread only.
  std::map<TvWindow, std::unique_ptr<DialogWindow>> dialogs_;
  std::vector<TvWindow> order_;  // the dialogs in the order they opened: the innermost last
  std::map<const MessageBoxView*, std::unique_ptr<MessageBoxWindow>> boxes_;
  std::unique_ptr<HelpWindow> help_;
  GtkWidget* helpOwner_ = nullptr;  // the window help_ was asked for in
  std::unique_ptr<DosboxWindow> dosbox_;
  int modal_ = 0;  // the front end's own windows that wait for an answer

  // Dialog events, from the GTK thread to the dialog loops.
  std::mutex mutex_;
  std::deque<DialogEvent> events_;
  int eventFd_ = -1;

  // The entry fields' editing state, by handle, and each dialog's focus when last seen:
  // the dialog loop's (host) thread, read by the GTK thread while that thread waits.
  std::map<TvWindow, term::EditLine> edits_;
  std::map<TvWindow, TvWindow> focusSeen_;
};

// ---- The GTK thread's side ----------------------------------------------------------------

void GuiFrontEnd::Queue(const DialogEvent& e) {
  std::lock_guard lock(mutex_);
  events_.push_back(e);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
}

void GuiFrontEnd::UpdateActive() {
  for (size_t i = 0; i < order_.size(); ++i) {
    auto it = dialogs_.find(order_[i]);
    if (it != dialogs_.end()) {
      DialogWindow& d = *it->second;
      d.SetActive(modal_ == 0 && i + 1 == order_.size(), !KeepsDosboxsFocus(d));
    }
  }
}

bool GuiFrontEnd::KeepsDosboxsFocus(const DialogWindow& d) const {
  return dosbox_ && dosbox_->HasThePerson() && !d.TakesInput();
}

void GuiFrontEnd::ReportWindow(const std::string& kind, const std::string& name, GtkWidget* window,
                               const std::vector<std::string>& lines) {
  if (!report_.On())
    return;
  report_.Snapshot(window, name);
  for (const std::string& line : lines)
    report_.Line(line);
  // The last line says the window is up, with its picture written.
  report_.Line("shown " + kind + " " + name);
}

void GuiFrontEnd::ReportPopup(PopupWindow& window, const std::string& kind,
                              const std::string& name) {
  GtkWidget* w = window.Window();
  const Rect r = WindowBounds(w);
  ReportWindow(kind, name, w,
               {kind + " " + name + " left=" + std::to_string(r.x) + " top=" + std::to_string(r.y) +
                " width=" + std::to_string(r.width) + " height=" + std::to_string(r.height) +
                window.ReportFields() + " title=\"" + gtk_window_get_title(GTK_WINDOW(w)) + "\""});
}

template <class W>
void GuiFrontEnd::ShowPopup(W& window, bool keepAbove, const std::string& kind,
                            const std::string& name) {
  // Each of these waits for its answer while the rest of the program's windows wait.
  window.WindowFrame().SetOwner(TopWindow());
  window.WindowFrame().SetModal(true);
  window.Show(keepAbove, [this, &window, kind, name] { ReportPopup(window, kind, name); });
}

DialogWindow* GuiFrontEnd::Innermost() const {
  if (order_.empty())
    return nullptr;
  auto it = dialogs_.find(order_.back());
  return it == dialogs_.end() ? nullptr : it->second.get();
}

GtkWidget* GuiFrontEnd::TopWindow() const {
  if (!boxes_.empty())
    return boxes_.begin()->second->Window();
  const DialogWindow* d = Innermost();
  return d ? d->Window() : nullptr;
}

void GuiFrontEnd::WatchDosbox() {
  DosboxWindow::Owner owner;
  owner.window = [this]() -> GtkWidget* {
    const DialogWindow* d = Innermost();
    return d ? d->Window() : nullptr;
  };
  owner.statusRoom = [this] {
    const DialogWindow* d = Innermost();
    return d ? d->StatusRoom() : 0;
  };
  owner.status = [this](const std::string& text) {
    if (DialogWindow* d = Innermost()) {
      d->SetOwnStatus(text);
      report_.Line("status " + d->Name() + " dosbox=\"" + text + "\"");
    }
  };
  owner.focusBack = [this] {
    if (GtkWidget* top = TopWindow())
      Present(top);
  };
  owner.report = [this](const std::string& line) { report_.Line(line); };
  dosbox_ = std::make_unique<DosboxWindow>(setup_.dosboxWindowClass, std::move(owner));
}

void GuiFrontEnd::OwnerClosing(GtkWidget* owner) {
  if (dosbox_)
    dosbox_->Forget(owner);
  if (help_ && helpOwner_ == owner) {
    help_.reset();
    helpOwner_ = nullptr;
  }
}

// ---- Dialogs
// -------------------------------------------------------------------------------------

void GuiFrontEnd::DialogOpened(const DialogView& view) {
  SyncEdits(view);
  gtk_->Run([&] {
    auto window = std::make_unique<DialogWindow>(view, setup_.screenWidth, setup_.screenHeight,
                                                 [this](const DialogEvent& e) { Queue(e); });
    DialogWindow* w = window.get();
    // A dialog run from another belongs to it; each runs a modal loop of its own.
    w->WindowFrame().SetOwner(TopWindow());
    w->WindowFrame().SetModal(true);
    // A status strip that grows (a long line wraps) must not reach under DOSBox's window.
    w->OnStatusResized([this] {
      if (dosbox_)
        dosbox_->OwnerChanged();
    });
    dialogs_[view.handle] = std::move(window);
    order_.push_back(view.handle);
    w->Sync(view, edits_);
    const std::string name = w->Name();
    w->Show(
        [this, handle = view.handle, name] {
          auto it = dialogs_.find(handle);
          if (it != dialogs_.end())
            ReportWindow("dialog", name, it->second->Window(), it->second->Layout());
        },
        !KeepsDosboxsFocus(*w));
    w->SetStatus(view.status);
    UpdateActive();
    if (dosbox_)
      dosbox_->OwnerChanged();
  });
}

// From any thread (a DOS session's clock ticks on one of its own): handed to the GTK
// thread without waiting for it.
void GuiFrontEnd::StatusChanged(const DialogView& view) {
  gtk_->Post([this, handle = view.handle, id = view.id, lines = view.status] {
    auto it = dialogs_.find(handle);
    if (it == dialogs_.end())
      return;  // ended meanwhile
    it->second->SetStatus(lines);
    if (report_.On()) {
      std::string text;
      for (const std::string& line : lines)
        text += (text.empty() ? "" : " | ") + cp850::ToUtf8(line);
      report_.Line("status dialog=" + std::to_string(id) + " text=\"" + text + "\"");
    }
  });
}

void GuiFrontEnd::DialogEnded(const DialogView& view, uint32_t) {
  gtk_->Run([&] {
    auto it = dialogs_.find(view.handle);
    if (it != dialogs_.end())
      OwnerClosing(it->second->Window());
    dialogs_.erase(view.handle);
    order_.erase(std::remove(order_.begin(), order_.end(), view.handle), order_.end());
    UpdateActive();
  });
  {
    std::lock_guard lock(mutex_);
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [&](const DialogEvent& e) { return e.dialog == view.handle; }),
                  events_.end());
  }
  for (const ControlView& c : view.controls)
    edits_.erase(c.handle);
  focusSeen_.erase(view.handle);
}

void GuiFrontEnd::SyncEdits(const DialogView& view) {
  const TvWindow before = focusSeen_.count(view.handle) ? focusSeen_[view.handle] : 0;
  for (const ControlView& c : view.controls) {
    if (c.kind != res::ControlKind::EntryField)
      continue;
    term::EditLine& edit = edits_[c.handle];
    edit.Sync(c.text, c.textLimit ? c.textLimit : 32767);
    // A field that has just got the focus has its whole text selected: typing replaces it.
    if (c.handle == view.focus && before != view.focus)
      edit.SelectAll();
  }
  focusSeen_[view.handle] = view.focus;
}

std::optional<DialogEvent> GuiFrontEnd::TakeEvent(TvWindow dialog) {
  std::lock_guard lock(mutex_);
  while (!events_.empty()) {
    DialogEvent e = events_.front();
    events_.pop_front();
    // Input for a dialog that is no longer the innermost (or gone) is dropped.
    if (e.dialog == dialog)
      return e;
  }
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(eventFd_, &count, sizeof count);
  return std::nullopt;
}

std::optional<DialogInput> GuiFrontEnd::AwaitDialogInput(const DialogView& view,
                                                         PostWaiter& waiter) {
  SyncEdits(view);
  gtk_->Run([&] {
    auto it = dialogs_.find(view.handle);
    if (it != dialogs_.end())
      it->second->Sync(view, edits_);
  });
  const bool takesInput = view.TakesInput();
  while (true) {
    while (std::optional<DialogEvent> e = TakeEvent(view.handle)) {
      // A dialog that takes no input (dialog 315) drops what is typed or clicked in it.
      if (!takesInput)
        continue;
      if (e->input)
        return e->input;
      const int focus = term::FocusIndex(view);
      term::EditLine* edit = nullptr;
      if (focus >= 0 &&
          view.controls[static_cast<size_t>(focus)].kind == res::ControlKind::EntryField)
        edit = &edits_[view.focus];
      const term::DialogAction action = term::MapDialogKey(view, edit, *e->key);
      switch (action.kind) {
        case term::DialogAction::Kind::Input:
          return action.input;
        case term::DialogAction::Kind::Redraw:
          gtk_->Run([&] {
            auto it = dialogs_.find(view.handle);
            if (it != dialogs_.end())
              it->second->Sync(view, edits_);
          });
          break;
        case term::DialogAction::Kind::Refuse:
          Beep();
          break;
        case term::DialogAction::Kind::None:
          break;
      }
    }
    pollfd fds[2] = {{eventFd_, POLLIN, 0}, {waiter.EventFd(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (Readable(waiter.EventFd()))
      return std::nullopt;
  }
}

// ---- The front end's own windows -------------------------------------------------------------

BoxInput GuiFrontEnd::AwaitBoxInput(const MessageBoxView& view) {
  return RunBox(view, "msgbox-" + std::to_string(view.windowId));
}

BoxInput GuiFrontEnd::RunBox(const MessageBoxView& view, const std::string& name) {
  auto reply = std::make_shared<Reply<BoxInput>>();
  gtk_->Run([&] {
    auto& box = boxes_[&view];
    if (!box) {
      box = std::make_unique<MessageBoxWindow>(view, setup_.screenWidth, setup_.screenHeight,
                                               nullptr);
      ShowPopup(*box, (view.style & TV_MB_SYSTEMMODAL) != 0, "msgbox", name);
      ++modal_;
      UpdateActive();
    } else {
      Present(box->Window());
    }
    // Each call waits for an answer of its own (the box stays up while its help is shown).
    box->SetDone([reply](BoxInput in) { reply->Set(in); });
  });
  return reply->Wait();
}

void GuiFrontEnd::BoxClosed(const MessageBoxView& view, uint32_t) {
  gtk_->Run([&] {
    auto it = boxes_.find(&view);
    if (it != boxes_.end())
      OwnerClosing(it->second->Window());
    if (boxes_.erase(&view)) {
      --modal_;
      UpdateActive();
    }
  });
}

void GuiFrontEnd::HardErrorBox(char drive) {
  const MessageBoxView view = HardErrorBoxView(drive);
  RunBox(view, "hard-error-box");
  BoxClosed(view, TV_MBID_OK);
}

std::optional<std::string> GuiFrontEnd::RunFileDialog(const FileDialogView& view) {
  auto reply = std::make_shared<Reply<std::optional<std::string>>>();
  std::unique_ptr<FileDialogWindow> window;
  gtk_->Run([&] {
    window = std::make_unique<FileDialogWindow>(
        view, setup_.openBrowser(view), setup_.screenWidth, setup_.screenHeight,
        [reply](std::optional<std::string> file) { reply->Set(std::move(file)); });
    ShowPopup(*window, false, "filedlg", "filedlg");
    ++modal_;
    UpdateActive();
  });
  std::optional<std::string> file = reply->Wait();
  gtk_->Run([&] {
    window.reset();
    --modal_;
    UpdateActive();
  });
  return file;
}

std::optional<size_t> GuiFrontEnd::RunChoice(const ChoiceView& view) {
  auto reply = std::make_shared<Reply<std::optional<size_t>>>();
  std::unique_ptr<ChoiceWindow> window;
  gtk_->Run([&] {
    window =
        std::make_unique<ChoiceWindow>(view, setup_.screenWidth, setup_.screenHeight,
                                       [reply](std::optional<size_t> index) { reply->Set(index); });
    ShowPopup(*window, false, "choose", "choose-" + view.kind);
    ++modal_;
    UpdateActive();
  });
  std::optional<size_t> index = reply->Wait();
  gtk_->Run([&] {
    window.reset();
    --modal_;
    UpdateActive();
  });
  return index;
}

void GuiFrontEnd::ShowHelp(const HelpView& view) {
  gtk_->Run([&] {
    // One help window at a time: a new panel replaces the one shown. It belongs to the
    // window that asked for it (the box whose Help was pressed, or the dialog), and goes
    // with it.
    help_ = std::make_unique<HelpWindow>(view, setup_.screenWidth, setup_.screenHeight, nullptr);
    helpOwner_ = TopWindow();
    HelpWindow* shown = help_.get();
    help_->SetClosed([this, shown] {
      // Not inside the window's own signal handler: on the loop's next turn, and only if
      // no other panel has replaced it meanwhile.
      gtk_->Post([this, shown] {
        if (help_.get() == shown) {
          help_.reset();
          helpOwner_ = nullptr;
          UpdateActive();  // the window below takes the keys again
        }
      });
    });
    const std::string name = "help-" + std::to_string(view.windowId);
    auto drawn = [this, shown, name] {
      if (help_.get() == shown)
        ReportPopup(*help_, "help", name);
    };
    if (helpOwner_)
      help_->ShowBeside(helpOwner_, drawn);
    else
      help_->Show(false, drawn);
  });
}

}  // namespace

extern "C" [[gnu::visibility("default")]] bool TalvenGuiCreate(const Setup& setup,
                                                               std::shared_ptr<FrontEnd>& front,
                                                               std::string& error) {
  std::unique_ptr<GtkThread> gtk = GtkThread::Start(error);
  if (!gtk)
    return false;
  front = std::make_shared<GuiFrontEnd>(setup, std::move(gtk));
  return true;
}

// The type the loader expects.
static_assert(std::is_same_v<decltype(TalvenGuiCreate), CreateFunction>);

}  // namespace talven::ui::gui
