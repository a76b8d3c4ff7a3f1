#include "system/ui/terminal/terminal_frontend.h"

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "system/machine.h"
#include "system/ui/hard_error_box.h"
#include "system/ui/terminal/dialog_keys.h"
#include "system/ui/terminal/focus.h"
#include "system/ui/terminal/layout.h"
#include "system/ui/terminal/painter.h"
#include "system/ui/terminal/popups.h"
#include "system/ui/terminal/screen.h"
#include "system/ui/terminal/text.h"

namespace talven::ui {

namespace {

using namespace term;

std::string Hex4(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", v);
  return buffer;
}

// The terminal's first row says what runs ("Display Driver Installation"), its last one
// is the key bar; windows are placed on the rows between them.
constexpr int kTitleRows = 1;
constexpr int kReservedRows = 2;

// The parts of a key bar, which are separated by two blanks ("Enter: OK  Esc: cancel").
std::vector<std::string> KeyBarParts(const std::string& hint) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < hint.size()) {
    size_t end = hint.find("  ", at);
    if (end == std::string::npos)
      end = hint.size();
    parts.push_back(hint.substr(at, end - at));
    at = hint.find_first_not_of(' ', end);
    if (at == std::string::npos)
      break;
  }
  return parts;
}

// The key bar's parts (the most useful first) that fit width cells: the first ones, whole,
// as many as fit.
std::string FitKeyBar(const std::string& hint, int width) {
  std::string fitted;
  for (const std::string& part : KeyBarParts(hint)) {
    const std::string longer = fitted.empty() ? part : fitted + "  " + part;
    if (static_cast<int>(longer.size()) > width)
      break;
    fitted = longer;
  }
  return fitted;
}

bool Readable(int fd) {
  if (fd < 0)
    return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// One lock serialises everything the front end does: its calls come on the host's thread
// and, for the hard-error box and the session line, on the detection thread. Whoever waits
// for a key does so without the lock, so that the other thread can draw meanwhile; only
// the topmost interaction (the most recent one, a system-modal one above all) reads keys,
// and an interaction below it waits until it is the topmost again.
class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(std::unique_ptr<Screen> screen, std::unique_ptr<Transcript> transcript)
      : screen_(std::move(screen)), transcript_(std::move(transcript)) {}
  ~TerminalFrontEnd() override {
    std::lock_guard lock(mutex_);
    screen_.reset();
  }

  void DialogOpened(const DialogView& view) override;
  void DialogEnded(const DialogView& view, uint32_t code) override;
  std::optional<DialogInput> AwaitDialogInput(const DialogView& view, PostWaiter& waiter) override;
  void InputRejected(const DialogView& view, const DialogInput& input,
                     const std::string& why) override;
  BoxInput AwaitBoxInput(const MessageBoxView& view) override;
  void BoxClosed(const MessageBoxView& view, uint32_t button) override;
  std::optional<std::string> RunFileDialog(const FileDialogView& view) override;
  void FileDialogClosed(const FileDialogView& view,
                        const std::optional<std::string>& file) override;
  std::optional<size_t> RunChoice(const ChoiceView& view) override;
  void ShowHelp(const HelpView& view) override;
  void Alarm(uint32_t kind) override;
  void HardErrorBox(char drive) override;
  void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                      uint32_t rc) override;
  void StatusChanged(const DialogView& view) override;

 private:
  // Someone waiting for keys: a dialog's loop or a window of the front end's own.
  struct Owner {
    bool systemModal = false;
  };
  // Makes owner an interaction for as long as it lives (with the lock held).
  class Interaction {
   public:
    Interaction(TerminalFrontEnd& front, const Owner& owner) : front_(front), owner_(owner) {
      front_.owners_.push_back(&owner_);
    }
    ~Interaction() {
      auto& owners = front_.owners_;
      owners.erase(std::find(owners.begin(), owners.end(), &owner_));
      front_.cv_.notify_all();
    }
    Interaction(const Interaction&) = delete;
    Interaction& operator=(const Interaction&) = delete;

   private:
    TerminalFrontEnd& front_;
    const Owner& owner_;
  };
  struct Event {
    bool posted = false;
    Key key;
  };
  struct ShownDialog {
    TvWindow handle = 0;
    DialogView view;
  };

  // The help panel beside the window it was asked for: a dialog, or a message box.
  struct ShownHelp {
    HelpPanel panel;
    TvWindow dialog = 0;
    const Popup* box = nullptr;
  };
  // A key for the help panel, if one is shown: Esc and F1 close it, PgUp and PgDn scroll
  // it. True when it took the key.
  bool HelpTakes(const Key& key);
  void CloseHelp();
  // The key bar: the help panel's keys first, then the window's but its Esc.
  std::string KeyBar() const;

  bool IsTop(const Owner* owner) const;
  Event NextEvent(std::unique_lock<std::mutex>& lock, const Owner& self, int eventFd);
  // Runs popup until it is done; it is shown above everything else meanwhile (and stays
  // shown afterwards when keepShown: a message box stays up while its help is shown).
  void RunPopup(std::unique_lock<std::mutex>& lock, Popup& popup, bool keepShown);
  void RemovePopup(const Popup* popup);
  void Redraw();
  // Leaves the full-screen mode when no window is left to show.
  void IdleIfNothingShown();
  void DrawDesktop(int rows, int cols, const std::string& hint);
  // The dialog's status lines, wrapped, on the rows below its frame (else above it).
  void DrawStatus(const DialogView& view, const DialogPlacement& at, int rows, int cols);
  std::string DialogHint(const DialogView& view) const;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<Transcript> transcript_;
  std::vector<ShownDialog> dialogs_;  // in the order they opened: the innermost last
  std::vector<Popup*> popups_;        // in the order they came up
  std::vector<const Owner*> owners_;
  std::map<TvWindow, EditLine> edits_;      // entry fields' cursors, by handle
  std::map<TvWindow, TvWindow> focusSeen_;  // the focus of each dialog when last drawn
  // A push button pressed from the keyboard while the focus was on another control
  // (Enter for the default button, Alt+letter) takes the focus, as a click would. When
  // its dialog takes keys again (the nested dialog or help viewer it opened has closed)
  // and the focus is still on it, the focus goes back: by dialog, the button and the
  // control that had the focus.
  struct FocusReturn {
    uint16_t pressed = 0;
    uint16_t back = 0;
  };
  std::map<TvWindow, FocusReturn> focusReturn_;
  std::map<const MessageBoxView*, std::unique_ptr<MessageBoxPopup>> boxes_;
  std::optional<ShownHelp> help_;
  std::string hint_;
  std::string status_;  // the front end's own word (input refused), above the key bar
  bool tooSmall_ = false;
  bool hungUp_ = false;
};

// ---- Waiting for keys ----------------------------------------------------------------------

bool TerminalFrontEnd::IsTop(const Owner* owner) const {
  const Owner* top = nullptr;
  for (const Owner* o : owners_) {
    if (!top || o->systemModal || !top->systemModal)
      top = o;
  }
  return top == owner;
}

TerminalFrontEnd::Event TerminalFrontEnd::NextEvent(std::unique_lock<std::mutex>& lock,
                                                    const Owner& self, int eventFd) {
  while (true) {
    if (!IsTop(&self)) {
      cv_.wait(lock, [&] { return IsTop(&self); });
      Redraw();
      continue;
    }
    if (screen_->TakeResize()) {
      Redraw();
      continue;
    }
    if (Readable(eventFd))
      return Event{true, {}};
    if (hungUp_) {
      // The terminal is gone: every window that waits for a key is closed.
      if (eventFd < 0)
        return Event{false, Key{Key::Kind::Escape}};
    } else if (std::optional<Key> key = screen_->TakeKey()) {
      if (key->kind == Key::Kind::Resize || key->kind == Key::Kind::Redraw) {
        screen_->Invalidate();
        Redraw();
        continue;
      }
      // A window that does not fit takes no keys: it waits for the terminal to grow.
      if (tooSmall_)
        continue;
      return Event{false, *key};
    }
    pollfd fds[3] = {{hungUp_ ? -1 : screen_->InputFd(), POLLIN, 0},
                     {screen_->ResizeFd(), POLLIN, 0},
                     {eventFd, POLLIN, 0}};
    lock.unlock();
    const int rc = ::poll(fds, 3, -1);
    lock.lock();
    if (rc > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLIN))
      hungUp_ = true;
  }
}

void TerminalFrontEnd::RunPopup(std::unique_lock<std::mutex>& lock, Popup& popup, bool keepShown) {
  const Owner self{popup.systemModal};
  // A window above the one whose help is shown: the help goes (a box keeps its own).
  if (help_ && help_->box != &popup)
    CloseHelp();
  {
    Interaction interaction(*this, self);
    if (std::find(popups_.begin(), popups_.end(), &popup) == popups_.end())
      popups_.push_back(&popup);
    while (true) {
      hint_ = popup.Hint();
      Redraw();
      const Event e = NextEvent(lock, self, -1);
      if (HelpTakes(e.key))
        continue;
      const Popup::Outcome out = popup.OnKey(e.key);
      if (out == Popup::Outcome::Refused)
        screen_->Beep();
      if (out == Popup::Outcome::Done)
        break;
    }
  }
  if (!keepShown) {
    RemovePopup(&popup);
    IdleIfNothingShown();
  }
}

void TerminalFrontEnd::RemovePopup(const Popup* popup) {
  popups_.erase(std::remove(popups_.begin(), popups_.end(), popup), popups_.end());
  if (help_ && help_->box == popup)
    CloseHelp();
}

bool TerminalFrontEnd::HelpTakes(const Key& key) {
  if (!help_)
    return false;
  if (key.kind == Key::Kind::Escape || key.kind == Key::Kind::F1) {
    CloseHelp();
    Redraw();
    return true;
  }
  if (help_->panel.Scroll(key)) {
    Redraw();
    return true;
  }
  return false;
}

void TerminalFrontEnd::CloseHelp() {
  help_.reset();
}

std::string TerminalFrontEnd::KeyBar() const {
  if (!help_)
    return hint_;
  // The window's keys after the panel's, but for Esc and F1, which close the panel now.
  std::string bar = help_->panel.Hint();
  for (const std::string& part : KeyBarParts(hint_)) {
    if (!part.starts_with("Esc") && !part.starts_with("F1"))
      bar += "  " + part;
  }
  return bar;
}

// ---- Drawing -----------------------------------------------------------------------------------

void TerminalFrontEnd::DrawDesktop(int rows, int cols, const std::string& hint) {
  screen_->Clear(Paint::Desktop);
  screen_->Put(0, 1, "Display Driver Installation", Paint::Desktop);
  if (!status_.empty()) {
    // Wrapped, its last line just above the key bar.
    const std::vector<std::string> lines = WrapText(status_, std::max(10, cols - 2));
    const int first = rows - 1 - static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (first + static_cast<int>(i) >= kTitleRows)
        screen_->Put(first + static_cast<int>(i), 1, lines[i], Paint::Desktop);
    }
  }
  if (!hint.empty()) {
    screen_->Fill(CellRect{rows - 1, 0, 1, cols}, Paint::KeyBar);
    screen_->Put(rows - 1, 1, FitKeyBar(hint, cols - 2), Paint::KeyBar);
  }
}

void TerminalFrontEnd::DrawStatus(const DialogView& view, const DialogPlacement& at, int rows,
                                  int cols) {
  std::vector<std::string> lines;
  for (const std::string& text : view.status) {
    for (std::string& line : WrapText(text, std::max(10, cols - 2)))
      lines.push_back(std::move(line));
  }
  if (lines.empty())
    return;
  const int count = static_cast<int>(lines.size());
  // Below the frame, down to the key bar; where that has too few rows and above the frame
  // has enough, above it (its last line just over the frame).
  const int below = at.frame.Bottom();
  const int roomBelow = rows - 1 - below;
  const int roomAbove = at.frame.row - kTitleRows;
  int first = below;
  if (roomBelow < count && roomAbove >= count)
    first = at.frame.row - count;
  for (int i = 0; i < count; ++i) {
    const int row = first + i;
    if (row >= kTitleRows && row < rows - 1)
      screen_->Put(row, 1, lines[static_cast<size_t>(i)], Paint::Desktop);
  }
}

void TerminalFrontEnd::Redraw() {
  std::string error;
  if (!screen_->Begin(error)) {
    // Nothing can be shown and no key read: the run cannot go on, and waiting would wait
    // for ever. Everything written so far is flushed first.
    std::fprintf(stderr, "talven: terminal front end: %s\n", error.c_str());
    std::fflush(nullptr);
    std::_Exit(3);
  }
  const int rows = screen_->Rows();
  const int cols = screen_->Cols();
  const MachineConfig& machine = CurrentMachine();
  screen_->PlaceCursor(std::nullopt);

  // What is shown and where; the dialogs as they are now (an outer dialog, or a post from
  // another thread, may have changed them since they were handed over).
  std::vector<std::pair<const DialogView*, DialogPlacement>> dialogs;
  int needRows = 0;
  int needCols = 0;
  bool fits = true;
  for (ShownDialog& d : dialogs_) {
    if (std::optional<DialogView> now = InspectDialog(d.handle))
      d.view = std::move(*now);
    if (!d.view.visible)
      continue;
    // Windows go between the title line and the key bar, which stay in view.
    DialogPlacement p = PlaceDialog(d.view.pos, machine.screenWidth, machine.screenHeight,
                                    rows - kReservedRows, cols);
    p.frame.row += kTitleRows;
    p.client.row += kTitleRows;
    fits = fits && p.fits;
    needRows = std::max(needRows, p.frame.rows + kReservedRows);
    needCols = std::max(needCols, p.frame.cols);
    dialogs.emplace_back(&d.view, p);
  }
  std::vector<std::pair<Popup*, CellRect>> popups;
  // System-modal windows above all others, in the order they came.
  for (int pass = 0; pass < 2; ++pass) {
    for (Popup* p : popups_) {
      if (p->systemModal != (pass == 1))
        continue;
      bool popupFits = true;
      CellRect at = p->Place(rows - kReservedRows, cols, popupFits);
      at.row += kTitleRows;
      fits = fits && popupFits;
      const auto [popupRows, popupCols] = p->Needs(cols);
      needRows = std::max(needRows, popupRows + kReservedRows);
      needCols = std::max(needCols, popupCols);
      popups.emplace_back(p, at);
    }
  }

  tooSmall_ = !fits;
  if (tooSmall_) {
    // Nothing of the windows, rather than a window cut to pieces: they come back when the
    // terminal is large enough.
    screen_->Clear(Paint::Plain);
    const std::string text = "The terminal is too small for this window: it has " +
                             std::to_string(cols) + " x " + std::to_string(rows) +
                             " cells, the window needs " + std::to_string(needCols) + " x " +
                             std::to_string(needRows) +
                             ". Please make it larger, or press Ctrl+C to stop the "
                             "installation.";
    const std::vector<std::string> lines = WrapText(text, std::max(10, cols - 2));
    for (size_t i = 0; i < lines.size(); ++i)
      screen_->Put(static_cast<int>(i), 0, lines[i], Paint::Plain);
    screen_->Show();
    return;
  }

  DrawDesktop(rows, cols, KeyBar());
  // The help panel goes beside its window, never over the window's focus: the frame and
  // the cursor of that window, as drawn.
  CellRect helpOwner{kTitleRows, cols / 2, 0, 0};  // none found: the middle of the top
  int helpFocus = -1;
  const auto helpBeside = [&](const CellRect& frame) {
    helpOwner = frame;
    const std::optional<std::pair<int, int>> cursor = screen_->CursorPlace();
    helpFocus = cursor ? cursor->first : -1;
  };
  for (size_t i = 0; i < dialogs.size(); ++i) {
    const bool active = popups.empty() && i + 1 == dialogs.size();
    DrawDialog(*screen_, *dialogs[i].first, dialogs[i].second, edits_, active);
    DrawStatus(*dialogs[i].first, dialogs[i].second, rows, cols);
    if (help_ && !help_->box && dialogs[i].first->handle == help_->dialog)
      helpBeside(dialogs[i].second.frame);
  }
  for (auto& [popup, at] : popups) {
    popup->Draw(*screen_, at);
    if (help_ && help_->box == popup)
      helpBeside(at);
  }
  if (help_) {
    const std::optional<std::pair<int, int>> cursor = screen_->CursorPlace();
    const int focusRow = helpFocus >= 0 ? helpFocus : helpOwner.Bottom() - 1;
    // A terminal with no room for it shows the window alone.
    if (const std::optional<CellRect> at =
            help_->panel.Place(helpOwner, focusRow, kTitleRows, rows - 1, cols)) {
      help_->panel.Draw(*screen_, *at);
    }
    screen_->PlaceCursor(cursor);
  }
  screen_->Show();
}

void TerminalFrontEnd::IdleIfNothingShown() {
  if (!dialogs_.empty() || !popups_.empty() || !screen_->Active())
    return;
  // The desktop stays on the terminal; its last line is left plain for what follows. It
  // says nothing of work going on: between two windows there is none that takes long
  // (dialog 315 is up through the detection's wait), and after the last one the host's
  // output follows it.
  const int rows = screen_->Rows();
  const int cols = screen_->Cols();
  DrawDesktop(rows, cols, "");
  screen_->Fill(CellRect{rows - 1, 0, 1, cols}, Paint::Plain);
  screen_->PlaceCursor(std::nullopt);
  screen_->Show();
  screen_->Suspend();
}

std::string TerminalFrontEnd::DialogHint(const DialogView& view) const {
  if (!view.TakesInput())
    return "Please wait...";
  bool toggles = false;
  bool help = false;
  for (size_t i = 0; i < view.controls.size(); ++i) {
    const ControlView& c = view.controls[i];
    toggles = toggles || (CanFocus(c) && (c.kind == res::ControlKind::RadioButton ||
                                          c.kind == res::ControlKind::CheckBox));
    help = help ||
           (c.kind == res::ControlKind::PushButton && (c.style & res::kButtonHelp) && CanFocus(c));
  }
  const int focus = FocusIndex(view);
  // The arrows move within the focused control's group: among options they choose, among
  // buttons they go to the next one; in an entry field they move the cursor in its text,
  // which needs no word on the key bar.
  std::string arrows;
  if (focus >= 0 && MoveInGroup(view, focus, false) >= 0) {
    const res::ControlKind kind = view.controls[static_cast<size_t>(focus)].kind;
    if (kind == res::ControlKind::RadioButton || kind == res::ControlKind::CheckBox)
      arrows = "Arrows: choose";
    else if (kind == res::ControlKind::PushButton)
      arrows = "Arrows: next button";
  }
  // A group of radio buttons none of which is set: the choice comes first, or Enter
  // presses OK without one.
  bool unsetGroup = false;
  if (focus >= 0 &&
      view.controls[static_cast<size_t>(focus)].kind == res::ControlKind::RadioButton) {
    const Group group = GroupOf(view, focus);
    unsetGroup = true;
    for (int i = group.first; i < group.last; ++i) {
      const ControlView& c = view.controls[static_cast<size_t>(i)];
      if (c.kind == res::ControlKind::RadioButton && c.checked)
        unsetGroup = false;
    }
  }
  // The most useful keys first: the key bar shows as many as fit.
  std::vector<std::string> parts;
  if (unsetGroup)
    parts.push_back("Space: select");
  const int enter =
      focus >= 0 && view.controls[static_cast<size_t>(focus)].kind == res::ControlKind::PushButton
          ? focus
          : DefaultButton(view);
  if (enter >= 0)
    parts.push_back("Enter: " + ParseLabel(view.controls[static_cast<size_t>(enter)].text).text);
  parts.push_back("Esc: cancel");
  parts.push_back("Tab: move");
  if (!arrows.empty())
    parts.push_back(arrows);
  if (toggles && !unsetGroup)
    parts.push_back("Space: select");
  if (help)
    parts.push_back("F1: help");
  parts.push_back("Alt+letter");
  std::string hint;
  for (const std::string& p : parts)
    hint += (hint.empty() ? "" : "  ") + p;
  return hint;
}

// ---- Dialogs
// ---------------------------------------------------------------------------------------

void TerminalFrontEnd::DialogOpened(const DialogView& view) {
  std::lock_guard lock(mutex_);
  // A window above the one whose help is shown: the help goes.
  CloseHelp();
  transcript_->Write("dialog " + std::to_string(view.id) + " open x=" + std::to_string(view.pos.x) +
                     " y=" + std::to_string(view.pos.y) + " title=" + Quote(view.title));
  const auto it = std::find_if(dialogs_.begin(), dialogs_.end(),
                               [&](const ShownDialog& d) { return d.handle == view.handle; });
  if (it == dialogs_.end())
    dialogs_.push_back(ShownDialog{view.handle, view});
  else
    it->view = view;
  hint_ = DialogHint(view);
  Redraw();
}

void TerminalFrontEnd::DialogEnded(const DialogView& view, uint32_t code) {
  std::lock_guard lock(mutex_);
  transcript_->Write("dialog " + std::to_string(view.id) + " end code=" + std::to_string(code));
  dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(),
                                [&](const ShownDialog& d) { return d.handle == view.handle; }),
                 dialogs_.end());
  for (const ControlView& c : view.controls)
    edits_.erase(c.handle);
  focusSeen_.erase(view.handle);
  focusReturn_.erase(view.handle);
  if (help_ && !help_->box && help_->dialog == view.handle)
    CloseHelp();
  status_.clear();
  // Keys typed while a dialog took none (dialog 315, through its wait and the DOS session)
  // were typed for no window: they must not act on the next one, even where the dialog's
  // loop never waited for a key (its detection ended before it had to).
  if (!view.TakesInput())
    screen_->DropTypedKeys();
  if (dialogs_.empty() && popups_.empty()) {
    IdleIfNothingShown();
  } else {
    if (!dialogs_.empty())
      hint_ = DialogHint(dialogs_.back().view);
    Redraw();
  }
}

std::optional<DialogInput> TerminalFrontEnd::AwaitDialogInput(const DialogView& view,
                                                              PostWaiter& waiter) {
  std::unique_lock lock(mutex_);
  auto shown = std::find_if(dialogs_.begin(), dialogs_.end(),
                            [&](const ShownDialog& d) { return d.handle == view.handle; });
  if (shown == dialogs_.end()) {
    dialogs_.push_back(ShownDialog{view.handle, view});
    shown = dialogs_.end() - 1;
  } else {
    shown->view = view;
  }
  const TvWindow handle = view.handle;
  const bool takesInput = view.TakesInput();
  if (const auto r = focusReturn_.find(handle); r != focusReturn_.end()) {
    const FocusReturn back = r->second;
    focusReturn_.erase(r);
    const int focus = FocusIndex(view);
    if (focus >= 0 && view.controls[static_cast<size_t>(focus)].id == back.pressed) {
      for (const ControlView& c : view.controls) {
        if (c.id == back.back && CanFocus(c))
          return DialogInput{DialogInput::Kind::Focus, c.id, {}};
      }
    }
  }
  // An entry field that has just got the focus has its whole text selected: typing
  // replaces it (the utility location field starts as "A:\").
  if (TvWindow& seen = focusSeen_[handle]; seen != view.focus) {
    seen = view.focus;
    const int focus = FocusIndex(view);
    if (focus >= 0 &&
        view.controls[static_cast<size_t>(focus)].kind == res::ControlKind::EntryField) {
      const ControlView& c = view.controls[static_cast<size_t>(focus)];
      EditLine& edit = edits_[c.handle];
      edit.Sync(c.text, c.textLimit);
      edit.SelectAll();
    }
  }
  const Owner self;
  Interaction interaction(*this, self);
  hint_ = DialogHint(view);
  Redraw();
  while (true) {
    const Event e = NextEvent(lock, self, waiter.EventFd());
    if (e.posted) {
      // Takes the wake-up (the engine takes the messages themselves).
      waiter.WaitFor(std::chrono::milliseconds(0));
      return std::nullopt;
    }
    // Keys typed while a dialog takes no input (dialog 315) are dropped: they would
    // otherwise act on the next window.
    if (!takesInput)
      continue;
    if (HelpTakes(e.key))
      continue;
    // The dialog as it is now (Redraw took it from the engine).
    const auto it = std::find_if(dialogs_.begin(), dialogs_.end(),
                                 [&](const ShownDialog& d) { return d.handle == handle; });
    if (it == dialogs_.end())
      return std::nullopt;
    const DialogView& current = it->view;
    EditLine* edit = nullptr;
    const int focus = FocusIndex(current);
    if (focus >= 0) {
      const ControlView& c = current.controls[static_cast<size_t>(focus)];
      if (c.kind == res::ControlKind::EntryField) {
        edit = &edits_[c.handle];
        edit->Sync(c.text, c.textLimit);
      }
    }
    const DialogAction action = MapDialogKey(current, edit, e.key);
    switch (action.kind) {
      case DialogAction::Kind::Input:
        if (action.input.kind == DialogInput::Kind::Press && focus >= 0) {
          const ControlView& had = current.controls[static_cast<size_t>(focus)];
          for (const ControlView& c : current.controls) {
            if (c.id == action.input.controlId && c.kind == res::ControlKind::PushButton &&
                c.id != had.id) {
              focusReturn_[handle] = FocusReturn{c.id, had.id};
            }
          }
        }
        return action.input;
      case DialogAction::Kind::Redraw:
        Redraw();
        break;
      case DialogAction::Kind::Refuse:
        screen_->Beep();
        break;
      case DialogAction::Kind::None:
        break;
    }
  }
}

void TerminalFrontEnd::InputRejected(const DialogView&, const DialogInput&,
                                     const std::string& why) {
  std::lock_guard lock(mutex_);
  // The keys only offer what the dialog has, so this is rare: say it and go on.
  status_ = "Not possible: " + why;
  screen_->Beep();
  Redraw();
}

// ---- Message boxes, the file dialog, choices, help
// ------------------------------------------------

BoxInput TerminalFrontEnd::AwaitBoxInput(const MessageBoxView& view) {
  std::unique_lock lock(mutex_);
  std::unique_ptr<MessageBoxPopup>& box = boxes_[&view];
  if (!box)
    box = std::make_unique<MessageBoxPopup>(view);
  RunPopup(lock, *box, true);
  return box->Result();
}

void TerminalFrontEnd::BoxClosed(const MessageBoxView& view, uint32_t button) {
  std::lock_guard lock(mutex_);
  transcript_->Write("msgbox id=" + std::to_string(view.windowId) + " style=" + Hex4(view.style) +
                     " title=" + Quote(view.title) + " text=" + Quote(view.text) + " -> " +
                     std::to_string(button));
  if (const auto it = boxes_.find(&view); it != boxes_.end()) {
    RemovePopup(it->second.get());
    boxes_.erase(it);
  }
  if (!dialogs_.empty())
    hint_ = DialogHint(dialogs_.back().view);
  IdleIfNothingShown();
  if (screen_->Active())
    Redraw();
}

std::optional<std::string> TerminalFrontEnd::RunFileDialog(const FileDialogView& view) {
  std::unique_lock lock(mutex_);
  FileDialogPopup dialog(view, CurrentMachine());
  RunPopup(lock, dialog, false);
  return dialog.Result();
}

void TerminalFrontEnd::FileDialogClosed(const FileDialogView& view,
                                        const std::optional<std::string>& file) {
  transcript_->Write("filedlg title=" + Quote(view.title) + " drive=" + Quote(view.initialDrive) +
                     " file=" + Quote(view.pattern) + " -> " +
                     (file ? Quote(*file) : std::string("cancel")));
}

std::optional<size_t> TerminalFrontEnd::RunChoice(const ChoiceView& view) {
  std::unique_lock lock(mutex_);
  ChoicePopup choice(view);
  RunPopup(lock, choice, false);
  const std::optional<size_t> chosen = choice.Result();
  transcript_->Write("choose " + view.kind + " title=" + Quote(view.title) + " -> " +
                     (chosen ? std::to_string(*chosen + 1) + " " + Quote(view.items[*chosen])
                             : std::string("cancelled")));
  return chosen;
}

void TerminalFrontEnd::ShowHelp(const HelpView& view) {
  std::unique_lock lock(mutex_);
  transcript_->Write("help window=" + std::to_string(view.windowId) +
                     " panel=" + (view.panel ? std::to_string(*view.panel) : "none"));
  // Beside the window that asked (a message box that is up, else the innermost dialog),
  // which keeps the keys; the panel goes when that window goes, or by Esc or F1.
  ShownHelp help{HelpPanel(view), 0, nullptr};
  const auto box = std::find_if(boxes_.begin(), boxes_.end(), [&](const auto& b) {
    return std::find(popups_.begin(), popups_.end(), b.second.get()) != popups_.end();
  });
  if (box != boxes_.end())
    help.box = box->second.get();
  else if (!dialogs_.empty())
    help.dialog = dialogs_.back().handle;
  help_ = std::move(help);
  if (screen_->Active())
    Redraw();
}

void TerminalFrontEnd::Alarm(uint32_t kind) {
  std::lock_guard lock(mutex_);
  transcript_->Write(kind == TV_ALARM_ERROR     ? "alarm"
                     : kind == TV_ALARM_WARNING ? "alarm kind=warning"
                                                : "alarm kind=note");
  screen_->Beep();
}

void TerminalFrontEnd::HardErrorBox(char drive) {
  std::unique_lock lock(mutex_);
  transcript_->Write(std::string("hard-error-box drive=") + drive);
  MessageBoxPopup box(HardErrorBoxView(drive));
  const std::string below = hint_;
  RunPopup(lock, box, false);
  hint_ = below;
  if (screen_->Active())
    Redraw();
}

void TerminalFrontEnd::SessionStarted(const std::string& program, const std::string& inputs,
                                      unsigned type, uint32_t rc) {
  std::lock_guard lock(mutex_);
  transcript_->Write("session program=" + Quote(program) + " inputs=" + Quote(inputs) +
                     " type=" + std::to_string(type) + " -> " + std::to_string(rc));
  // 457: started, but in the background. While it runs, the system's status lines say
  // what runs and for how long (StatusChanged).
  const bool started = rc == 0 || rc == 457;
  if (!started) {
    status_ = "The DOS session could not start (error " + std::to_string(rc) + ")";
    if (screen_->Active())
      Redraw();
  }
}

void TerminalFrontEnd::StatusChanged(const DialogView& view) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(dialogs_.begin(), dialogs_.end(),
                               [&](const ShownDialog& d) { return d.handle == view.handle; });
  if (it == dialogs_.end())
    return;  // ended meanwhile
  it->view.status = view.status;
  if (screen_->Active())
    Redraw();
}

}  // namespace

std::shared_ptr<FrontEnd> MakeTerminalFrontEnd(std::unique_ptr<Transcript> transcript,
                                               std::string& error) {
  std::unique_ptr<Screen> screen = Screen::Open(error);
  if (!screen)
    return nullptr;
  return std::make_shared<TerminalFrontEnd>(std::move(screen), std::move(transcript));
}

}  // namespace talven::ui
