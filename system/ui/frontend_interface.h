// The interface between the windowing engine and a front end (docs/windowing.md).
//
// The engine owns the message queues, the modal loops, the windows and their controls;
// a front end only shows them and turns input (a person's keys, or the lines of an
// answers file) into engine input. Everything the engine hands a front end is a copy (a
// view), so a front end never touches live window state and never needs the engine's
// lock. Every call comes on the thread that runs the window concerned, except
// HardErrorBox and SessionStarted, which come on whichever thread probed the drive or
// started the session: never while another thread's innermost dialog is between its
// creation and its DialogOpened (Engine::AwaitOtherThreadsOpenings), so what a dialog's
// initialisation sets going is told after the dialog.
//
// A front end plugs in by deriving from FrontEnd and being returned by MakeFrontEnd
// (frontend_factory.cpp) for its kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_services.h"
#include "system/ui/frontend.h"
#include "system/ui/resource_format.h"

namespace talven::ui {

// ---- Views -----------------------------------------------------------------------------
// Texts are code page 850, as the windows hold them (a front end converts them for its
// display, system/ui/codepage.h); mnemonics are still marked by a tilde.

struct ControlView {
  TvWindow handle = 0;
  res::ControlKind kind = res::ControlKind::Static;
  uint16_t id = res::kNoId;
  std::string text;
  TvWindowPos pos{};   // pixels, from the dialog's lower-left corner to the control's
  uint32_t style = 0;  // res::WindowStyle | the kind's style bits
  bool visible = false;
  bool enabled = false;
  bool checked = false;    // radio buttons and check boxes
  uint32_t textLimit = 0;  // entry fields
  // Whether a person can act on it: an enabled, visible button or writable entry field.
  bool TakesInput() const {
    if (!visible || !enabled)
      return false;
    switch (kind) {
      case res::ControlKind::PushButton:
      case res::ControlKind::RadioButton:
      case res::ControlKind::CheckBox:
        return true;
      case res::ControlKind::EntryField:
        return (style & res::kEntryReadOnly) == 0;
      default:
        return false;
    }
  }
};

struct DialogView {
  TvWindow handle = 0;
  uint16_t id = 0;  // the dialog's window id (its template id)
  std::string title;
  TvWindowPos pos{};  // pixels, from the screen's lower-left corner
  uint32_t frameFlags = 0;
  uint32_t style = 0;
  bool visible = false;
  TvWindow focus = 0;  // the control (or the dialog) with the keyboard focus
  int depth = 0;       // 1 for a dialog run from no other, 2 for one run inside it, ...
  std::vector<ControlView> controls;  // in template order
  // What the system says beside the dialog, outside its template, one text per line (the
  // DOS session's elapsed time, what to do in its window); a front end shows them below
  // or beside the dialog, wrapped to fit. Empty for most dialogs.
  std::vector<std::string> status;

  const ControlView* Control(uint16_t controlId) const {
    for (const ControlView& c : controls) {
      if (c.id == controlId)
        return &c;
    }
    return nullptr;
  }
  bool TakesInput() const {  // some control takes input
    for (const ControlView& c : controls) {
      if (c.TakesInput())
        return true;
    }
    return false;
  }
};

struct MessageBoxView {
  std::string text;
  std::string title;
  uint32_t windowId = 0;
  uint32_t style = 0;
  std::vector<uint32_t> buttons;  // ids of its buttons in order (TV_MBID_*), Help excluded
  uint32_t defaultButton = TV_MBID_OK;
  bool helpButton = false;
};

struct FileDialogView {
  std::string title;
  std::string initialDrive;  // "A:"
  std::string pattern;       // the file name field as the caller filled it: "*.*"
  uint32_t flags = 0;        // TV_FDS_*
  bool helpButton = false;
  struct Drive {
    char letter;
    bool hasMedium;
  };
  std::vector<Drive> drives;  // the machine's drives, in letter order
};

struct HelpView {
  uint32_t windowId = 0;
  std::optional<uint16_t> panel;  // none: the help table names no panel for the window
  std::string windowTitle;        // of the help window (the instance's title)
  std::string panelTitle;         // from the help library ("" when it lacks the panel)
  std::string panelText;
  bool panelInLibrary = false;
};

struct ChoiceView {
  std::string kind;  // "mode", "adapter" or "monitor"
  std::string title;
  std::vector<std::string> items;
  std::optional<size_t> preselected;  // chosen beforehand: what the answers used up take
  // The usual choice: marked "(recommended)" and under the cursor at first (unless an item
  // is preselected). Not an answer by itself.
  std::optional<size_t> recommended;

  // The item under the cursor when the list opens: the preselected one, else the
  // recommended one, else the first.
  size_t FirstCursor() const { return preselected.value_or(recommended.value_or(0)); }
};

// ---- Input -------------------------------------------------------------------------------

// One piece of input for a dialog, as the engine applies it.
struct DialogInput {
  enum class Kind {
    Press,    // a push button (command, or help request for a help button); a radio
              // button or check box is clicked (set)
    Check,    // set a radio button (the others of its group clear when it is automatic)
              // or a check box
    Uncheck,  // clear a check box
    Type,     // replace an entry field's text (cut to its text limit)
    Focus,    // move the keyboard focus to a control
    Close,    // the close command (Esc, the system menu's Close)
    Help,     // the help key (F1)
  };
  Kind kind = Kind::Close;
  uint16_t controlId = 0;  // Type: 0 = the focused entry field, else the first one
  std::string text;        // Type: code page 850
};

struct BoxInput {
  bool help = false;             // the Help button: show help, the box stays
  uint32_t button = TV_MBID_OK;  // otherwise the button that closes the box
};

// Lets a front end wait for the thread's message queue while it has no input to give.
class PostWaiter {
 public:
  virtual ~PostWaiter() = default;
  virtual void Wait() = 0;                                    // until something is posted
  virtual bool WaitFor(std::chrono::milliseconds limit) = 0;  // false on time-out
  // Readable while something is posted and not yet taken: for poll() beside a terminal.
  virtual int EventFd() const = 0;
};

// ---- The front end -------------------------------------------------------------------------

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The dialog is shown at view.pos: at its first show during its initialisation (the
  // SetWindowPos of CenterDialog), or else once the initialisation message has been
  // handled. Called once per dialog; the initialisation may go on afterwards (the focus
  // is then not yet set), and the views of AwaitDialogInput bring the dialog up to date.
  virtual void DialogOpened(const DialogView& view) = 0;
  // The dialog's status lines (view.status) changed. May come on any thread, at any time
  // between DialogOpened and DialogEnded (a DOS session's clock ticks on a thread of its
  // own); a front end that shows no status ignores it.
  virtual void StatusChanged(const DialogView& view) { (void)view; }
  // Its modal loop returns code; the dialog is about to be destroyed.
  virtual void DialogEnded(const DialogView& view, uint32_t code) = 0;

  // The modal loop of view (the innermost dialog of its thread) has nothing queued. Return
  // the next input; or nothing after waiting on waiter for a post (for instance when the
  // dialog takes no input). The engine applies the input, dispatches what it queued and
  // asks again while the dialog is not dismissed.
  virtual std::optional<DialogInput> AwaitDialogInput(const DialogView& view,
                                                      PostWaiter& waiter) = 0;
  // The engine could not apply input (no such control, ...): why says what was wrong.
  virtual void InputRejected(const DialogView& view, const DialogInput& input,
                             const std::string& why) = 0;

  // A message box is up; returns the Help button or the button that closes it. Called
  // again after help was shown. A front end returns only buttons of view.buttons.
  virtual BoxInput AwaitBoxInput(const MessageBoxView& view) = 0;
  virtual void BoxClosed(const MessageBoxView& view, uint32_t button) = 0;

  // The open-file dialog: the chosen file (code page 850, as the user gave it), or nothing
  // when cancelled. The engine makes the name fully qualified.
  virtual std::optional<std::string> RunFileDialog(const FileDialogView& view) = 0;
  virtual void FileDialogClosed(const FileDialogView& view,
                                const std::optional<std::string>& file) = 0;

  // The host's own choice (mode, adapter, monitor): the index chosen, or nothing.
  virtual std::optional<size_t> RunChoice(const ChoiceView& view) = 0;

  virtual void ShowHelp(const HelpView& view) = 0;
  virtual void Alarm(uint32_t kind) = 0;
  // A probe of a drive without a medium while hard-error pop-ups are on; returns when the
  // box is dismissed (the probe then fails).
  virtual void HardErrorBox(char drive) = 0;
  virtual void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                              uint32_t rc) = 0;
};

// What a front end is made from: its kind, the files of the script front end, and what
// the host asks to hear (system/ui/frontend.h, FrontEndOptions).
struct FrontEndSettings {
  std::string kind;            // "script", "terminal", "gui" or "none"
  std::string answersFile;     // "" none
  std::string transcriptFile;  // "" none
  std::function<void(const UnansweredQuestion&)> unanswered = {};
  std::function<void(int status, const std::string& window)> ending = {};
};

// The front end of settings.kind; nothing, with a message in error, when it cannot start
// (an unknown kind, an answers file that cannot be read, a transcript that cannot be
// opened). "none" is the script front end without answers that asks nothing: it refuses
// every question (docs/windowing.md). "terminal" is the ncurses front end of system/ui/terminal/
// (docs/terminal.md), "gui" the GTK front end of system/gui/, loaded when it is asked for
// (docs/gui.md).
std::shared_ptr<FrontEnd> MakeFrontEnd(const FrontEndSettings& settings, std::string& error);

// ---- Inspection ------------------------------------------------------------------------------
// For front ends that draw outside a modal loop and for tests: a view of a live dialog (or
// of the dialog that holds a control), nothing when the handle names no window.
[[gnu::visibility("default")]] std::optional<DialogView> InspectDialog(TvWindow window);

// The data of resource (type, id) of a loaded module (0: the host program), nothing when
// the module has no such resource.
[[gnu::visibility("default")]] std::optional<std::vector<uint8_t>> QueryResource(TvModule module,
                                                                                 res::Type type,
                                                                                 uint16_t id);

}  // namespace talven::ui
