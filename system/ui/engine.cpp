#include "system/ui/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "system/machine.h"

namespace talven::ui {

namespace {

using res::ControlKind;

bool IsToggle(ControlKind kind) {
  return kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

// Anchors are per thread: the first OpenAnchor of a thread hands out a new handle, and
// every further one counts on it until as many CloseAnchor calls have come.
struct ThreadAnchor {
  TvAnchor handle = 0;
  uint32_t opens = 0;
};
thread_local ThreadAnchor currentAnchor;
std::atomic<TvAnchor> nextAnchor{0x100};

// Which button of a message box is the default: 0 the first, 0x0100 the second, ...
constexpr uint32_t kDefaultButtonBits = TV_MB_DEFBUTTON2 | TV_MB_DEFBUTTON3;

// How many modal loops the calling thread is inside.
thread_local int modalDepth = 0;

// Copies text into buffer[limit], cut to limit - 1 characters; the length copied.
uint32_t CopyCut(const std::string& text, uint32_t limit, char* buffer) {
  if (!buffer || limit == 0)
    return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), limit - 1u));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

}  // namespace

// ---- The engine and its front end ------------------------------------------------------------

Engine& Engine::Get() {
  static Engine engine;
  return engine;
}

std::shared_ptr<FrontEnd> Engine::Front() {
  std::lock_guard lock(frontMutex_);
  if (front_)
    return front_;
  const MachineConfig& machine = CurrentMachine();
  FrontEndSettings settings{machine.frontend.empty() ? "script" : machine.frontend,
                            machine.answers.string(), machine.transcript.string()};
  std::string error;
  front_ = MakeFrontEnd(settings, error);
  if (!front_) {
    // The machine's [ui] settings name files that cannot be used. The script front end
    // without them still never waits for anyone, so the run goes on (and ends).
    std::fprintf(stderr, "talven: %s; using the script front end without answers\n", error.c_str());
    front_ = MakeFrontEnd(FrontEndSettings{"script", "", ""}, error);
  }
  return front_;
}

bool Engine::Configure(const FrontEndSettings& settings, std::string& error) {
  if (modalLoops_.load() > 0) {
    error = "the front end cannot change while a dialog is open";
    return false;
  }
  std::shared_ptr<FrontEnd> front = MakeFrontEnd(settings, error);
  if (!front)
    return false;
  std::lock_guard lock(frontMutex_);
  front_ = std::move(front);
  return true;
}

// ---- Anchors -----------------------------------------------------------------------------------

TvAnchor Engine::OpenAnchor() {
  if (currentAnchor.opens == 0)
    currentAnchor.handle = nextAnchor++;
  ++currentAnchor.opens;
  return currentAnchor.handle;
}

TvResult Engine::CloseAnchor(TvAnchor anchor) {
  if (anchor == 0 || anchor != currentAnchor.handle || currentAnchor.opens == 0) {
    return TV_ERROR_INVALID_HANDLE;
  }
  --currentAnchor.opens;
  return TV_NO_ERROR;
}

// ---- The window table
// ----------------------------------------------------------------------------

Engine::Window* Engine::Find(TvWindow handle) {
  const auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : &it->second;
}

Engine::Window* Engine::FindDialog(TvWindow handle) {
  Window* w = Find(handle);
  return w && w->isDialog ? w : nullptr;
}

Engine::Window* Engine::FindControl(TvWindow dialog, uint32_t controlId) {
  Window* d = FindDialog(dialog);
  if (!d || controlId > 0xFFFF)
    return nullptr;
  for (TvWindow c : d->controls) {
    Window* w = Find(c);
    if (w && w->id == controlId)
      return w;
  }
  return nullptr;
}

TvWindow Engine::NewHandle() {
  // Handles are never reused while the process runs, so a stale handle names no window
  // rather than somebody else's. The values below 0x10000 stay free for the desktop (1)
  // and the insert-behind values (TV_WINDOW_TOP).
  const TvWindow h = nextHandle_++;
  if (nextHandle_ == 0)
    nextHandle_ = 0x10000;
  return h;
}

DialogView Engine::MakeView(const Window& d) {
  DialogView view;
  view.handle = d.handle;
  view.id = d.id;
  view.title = d.text;
  view.pos = d.pos;
  view.frameFlags = d.frameFlags;
  view.style = d.style;
  view.visible = d.visible;
  view.focus = d.focus;
  view.depth = d.depth;
  for (const auto& [key, text] : d.status)
    view.status.push_back(text);
  for (TvWindow c : d.controls) {
    const Window* w = Find(c);
    if (!w)
      continue;
    ControlView cv;
    cv.handle = w->handle;
    cv.kind = w->kind;
    cv.id = w->id;
    cv.text = w->text;
    cv.pos = w->pos;
    cv.style = w->style;
    cv.visible = w->visible;
    cv.enabled = (w->style & res::kStyleDisabled) == 0;
    cv.checked = w->checked;
    cv.textLimit = w->textLimit;
    view.controls.push_back(std::move(cv));
  }
  return view;
}

std::optional<DialogView> Engine::View(TvWindow dialog) {
  std::lock_guard lock(mutex_);
  const Window* d = FindDialog(dialog);
  if (!d)
    return std::nullopt;
  return MakeView(*d);
}

std::optional<DialogView> Engine::Inspect(TvWindow window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  if (!w)
    return std::nullopt;
  const Window* d = Find(w->dialog);
  if (!d)
    return std::nullopt;
  return MakeView(*d);
}

// The template's focus item, else the first visible, enabled control with a tab stop.
TvWindow Engine::FirstFocusable(const Window& d, uint16_t templateFocus) {
  for (TvWindow c : d.controls) {
    const Window* w = Find(c);
    if (w && templateFocus != res::kNoId && w->id == templateFocus)
      return c;
  }
  for (TvWindow c : d.controls) {
    const Window* w = Find(c);
    if (w && w->visible && (w->style & res::kStyleTabStop) && !(w->style & res::kStyleDisabled)) {
      return c;
    }
  }
  return d.handle;
}

TvWindow Engine::CreateDialogWindow(const DialogTemplate& t, TvWindow parent, TvWindow owner,
                                    TvDialogProc procedure) {
  std::lock_guard lock(mutex_);
  Window d;
  d.handle = NewHandle();
  d.isDialog = true;
  d.dialog = d.handle;
  d.id = t.id;
  d.text = t.title;
  d.pos = {t.x * kPixelsPerDialogUnit, t.y * kPixelsPerDialogUnit, t.width * kPixelsPerDialogUnit,
           t.height * kPixelsPerDialogUnit};
  d.style = t.style;
  d.frameFlags = t.frameFlags;
  d.visible = false;  // shown by its initialisation (SetWindowPos), or after it
  d.opening = true;
  d.procedure = procedure;
  d.queue = CurrentThreadQueue();
  d.thread = std::this_thread::get_id();
  d.parent = parent;
  d.owner = owner;
  d.depth = modalDepth + 1;
  for (const ControlTemplate& ct : t.controls) {
    Window c;
    c.handle = NewHandle();
    c.dialog = d.handle;
    c.id = ct.id;
    c.kind = ct.kind;
    c.text = ct.text;
    c.pos = {ct.x * kPixelsPerDialogUnit, ct.y * kPixelsPerDialogUnit,
             ct.width * kPixelsPerDialogUnit, ct.height * kPixelsPerDialogUnit};
    c.style = ct.style;
    c.visible = (ct.style & res::kStyleVisible) != 0;
    d.controls.push_back(c.handle);
    windows_.emplace(c.handle, std::move(c));
  }
  const TvWindow handle = d.handle;
  windows_.emplace(handle, std::move(d));
  return handle;
}

void Engine::DestroyDialogWindow(TvWindow dialog) {
  {
    std::lock_guard lock(mutex_);
    Window* d = FindDialog(dialog);
    if (!d)
      return;
    for (TvWindow c : d->controls)
      windows_.erase(c);
    windows_.erase(dialog);
    if (active_ == dialog)
      active_ = 0;
  }
  // The thread's outer dialog, if it is still opening, is its innermost one again.
  openingsDone_.notify_all();
  help_.ForgetWindow(dialog);
}

// A dialog is drawn as soon as it is shown: a procedure that shows its dialog during the
// initialisation and then works on inside it (315 waits five seconds there before its
// detection starts) has it on the screen meanwhile. The open line then carries the
// position the dialog was shown at. A dialog that its initialisation does not show is told
// once the initialisation has been handled.
void Engine::TellOpened(TvWindow dialog, FrontEnd& front) {
  std::optional<DialogView> view;
  {
    std::lock_guard lock(mutex_);
    Window* d = FindDialog(dialog);
    if (!d || d->told)
      return;
    d->told = true;
    view = MakeView(*d);
  }
  front.DialogOpened(*view);
  {
    std::lock_guard lock(mutex_);
    if (Window* d = FindDialog(dialog))
      d->opening = false;
  }
  openingsDone_.notify_all();
}

// ---- Modal dialogs ------------------------------------------------------------------------------

uint32_t Engine::RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc procedure,
                                TvModule module, uint32_t dialogId, void* createParams) {
  const std::optional<DialogTemplate> t =
      dialogId <= 0xFFFF ? LoadDialogTemplate(module, static_cast<uint16_t>(dialogId))
                         : std::nullopt;
  if (!t)
    return 0xFFFF;
  const std::shared_ptr<FrontEnd> front = Front();
  const std::shared_ptr<MessageQueue> queue = CurrentThreadQueue();

  const TvWindow dialog = CreateDialogWindow(*t, parent, owner, procedure);
  ++modalLoops_;
  ++modalDepth;

  // The initialisation message. Its second parameter carries the creation parameters
  // whole: a parameter is as wide as a pointer.
  const uint32_t initResult =
      Deliver(dialog, TV_MSG_INIT_DIALOG, 0, reinterpret_cast<TvMsgParam>(createParams));
  {
    std::lock_guard lock(mutex_);
    if (Window* d = FindDialog(dialog)) {
      // A procedure that answers 0 leaves the first focus to the engine.
      if (initResult == 0 && d->focus == 0)
        d->focus = FirstFocusable(*d, t->focusId);
      if (!d->dismissed) {
        d->visible = true;
        active_ = dialog;
      }
    }
  }
  // Unless it was shown (and so told) during its initialisation already.
  TellOpened(dialog, *front);

  while (true) {
    {
      std::lock_guard lock(mutex_);
      const Window* d = FindDialog(dialog);
      if (!d || d->dismissed)
        break;
    }
    // Everything queued on this thread is dispatched, whichever of its windows it is for:
    // a nested loop serves its outer dialogs too.
    if (std::optional<Message> m = queue->TryTake()) {
      Dispatch(*m);
      continue;
    }
    const std::optional<DialogView> view = View(dialog);
    if (!view)
      break;
    if (std::optional<DialogInput> input = front->AwaitDialogInput(*view, *queue)) {
      std::string why;
      if (!ApplyInput(dialog, *input, why)) {
        if (auto now = View(dialog))
          front->InputRejected(*now, *input, why);
      }
    }
  }

  uint32_t code = 0xFFFF;
  std::optional<DialogView> last;
  {
    std::lock_guard lock(mutex_);
    if (const Window* d = FindDialog(dialog)) {
      code = d->code;
      last = MakeView(*d);
    }
  }
  if (last)
    front->DialogEnded(*last, code);
  DestroyDialogWindow(dialog);
  --modalDepth;
  --modalLoops_;
  return code;
}

TvResult Engine::DismissDialog(TvWindow dialog, uint32_t code) {
  std::shared_ptr<MessageQueue> queue;
  {
    std::lock_guard lock(mutex_);
    Window* d = FindDialog(dialog);
    if (!d)
      return TV_ERROR_INVALID_HANDLE;
    // The first dismissal ends the loop; a later one before it returns changes nothing.
    if (d->dismissed)
      return TV_NO_ERROR;
    d->dismissed = true;
    d->code = code;
    d->visible = false;
    queue = d->queue;
  }
  // A dismissal from another thread must wake the loop that waits for input.
  queue->Wake();
  return TV_NO_ERROR;
}

uint32_t Engine::DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                                   TvMsgParam) {
  switch (message) {
    case TV_MSG_CLOSE:
      // The close command is the command of the Cancel button.
      Post(window, TV_MSG_COMMAND, TV_MBID_CANCEL | (kCommandFromOther << 16), 0);
      return 0;
    case TV_MSG_COMMAND:
      DismissDialog(window, param1 & 0xFFFF);
      return 0;
    case TV_MSG_HELP:
      ShowHelpFor(window);
      return 0;
    default:
      return 0;
  }
}

TvResult Engine::Post(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  std::shared_ptr<MessageQueue> queue;
  {
    std::lock_guard lock(mutex_);
    const Window* w = Find(window);
    const Window* d = w ? Find(w->dialog) : nullptr;
    if (!d)
      return TV_ERROR_INVALID_HANDLE;
    queue = d->queue;
  }
  queue->Post(Message{window, message, param1, param2});
  return TV_NO_ERROR;
}

uint32_t Engine::Send(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  {
    std::lock_guard lock(mutex_);
    const Window* w = Find(window);
    const Window* d = w ? Find(w->dialog) : nullptr;
    // A window's procedure runs only on the window's own thread.
    if (!d || d->thread != std::this_thread::get_id())
      return 0;
  }
  return Deliver(window, message, param1, param2);
}

void Engine::Dispatch(const Message& m) {
  // A message for a window that is gone by now (a dialog that ended) is dropped.
  Deliver(m.window, m.message, m.param1, m.param2);
}

uint32_t Engine::Deliver(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  TvDialogProc procedure = nullptr;
  bool isDialog = false;
  {
    std::lock_guard lock(mutex_);
    const Window* w = Find(window);
    if (!w)
      return 0;
    isDialog = w->isDialog;
    procedure = w->procedure;
  }
  // Controls have their built-in handling, which takes the lock itself.
  if (!isDialog)
    return ControlProcedure(window, message, param1);
  return procedure ? procedure(window, message, param1, param2)
                   : DefaultDialogProc(window, message, param1, param2);
}

uint32_t Engine::ControlProcedure(TvWindow control, uint32_t message, TvMsgParam param1) {
  std::lock_guard lock(mutex_);
  Window* c = Find(control);
  if (!c)
    return 0;
  if (message == TV_EM_SET_TEXT_LIMIT && c->kind == ControlKind::EntryField) {
    c->textLimit = std::min<uint32_t>(param1, kGreatestTextLimit);
    if (c->text.size() > c->textLimit)
      c->text.resize(c->textLimit);
    return 1;
  }
  return 0;
}

// ---- Input from the front end
// -----------------------------------------------------------------------

void Engine::SetCheck(Window& d, Window& control, bool on) {
  control.checked = on;
  if (!on || control.kind != ControlKind::RadioButton || !(control.style & res::kButtonAuto)) {
    return;
  }
  // An automatic radio button clears the other radio buttons of its group: the controls
  // from the last one at or before it that starts a group, up to the next that does.
  const auto self = std::find(d.controls.begin(), d.controls.end(), control.handle);
  auto first = self;
  while (first != d.controls.begin() && !(Find(*first)->style & res::kStyleGroup))
    --first;
  auto last = self + 1;
  while (last != d.controls.end() && !(Find(*last)->style & res::kStyleGroup))
    ++last;
  for (auto it = first; it != last; ++it) {
    Window* other = Find(*it);
    if (other != &control && other->kind == ControlKind::RadioButton)
      other->checked = false;
  }
}

// A push button gives its command (a help button asks for help instead); a radio button
// is set, a check box toggles. The focus moves to what was pressed unless it has
// no-pointer-focus.
bool Engine::PressInput(Window& d, Window& c, std::optional<PostAfter>& post, std::string& why) {
  if (c.kind == ControlKind::PushButton) {
    if (!(c.style & res::kButtonNoPointerFocus))
      d.focus = c.handle;
    post = (c.style & res::kButtonHelp)
               ? PostAfter{TV_MSG_HELP, c.id}
               : PostAfter{TV_MSG_COMMAND, c.id | (kCommandFromPushButton << 16)};
    return true;
  }
  if (!IsToggle(c.kind)) {
    why = "control " + std::to_string(c.id) + " is not a button";
    return false;
  }
  if (!(c.style & res::kButtonNoPointerFocus))
    d.focus = c.handle;
  SetCheck(d, c, c.kind == ControlKind::RadioButton ? true : !c.checked);
  return true;
}

bool Engine::CheckInput(Window& d, Window& c, bool on, std::string& why) {
  if (!IsToggle(c.kind)) {
    why = "control " + std::to_string(c.id) + " is not a radio button or check box";
    return false;
  }
  if (!on && c.kind == ControlKind::RadioButton) {
    why = "a radio button is cleared by setting another one of its group";
    return false;
  }
  SetCheck(d, c, on);
  return true;
}

// The text replaces the entry field's, cut to its limit. Without a control named: the
// focused entry field, else the first one that can be written.
bool Engine::TypeInput(Window& d, Window* c, const std::string& text, std::string& why) {
  if (!c) {
    const auto writable = [](const Window* w) {
      return w && w->kind == ControlKind::EntryField && w->visible &&
             !(w->style & (res::kEntryReadOnly | res::kStyleDisabled));
    };
    if (Window* focused = Find(d.focus); writable(focused))
      c = focused;
    for (size_t i = 0; !c && i < d.controls.size(); ++i) {
      if (Window* w = Find(d.controls[i]); writable(w))
        c = w;
    }
    if (!c) {
      why = "dialog " + std::to_string(d.id) + " has no entry field";
      return false;
    }
  }
  if (c->kind != ControlKind::EntryField || (c->style & res::kEntryReadOnly)) {
    why = "control " + std::to_string(c->id) + " is not a writable entry field";
    return false;
  }
  c->text = text.substr(0, c->textLimit);
  d.focus = c->handle;
  return true;
}

bool Engine::FocusInput(Window& d, Window& c, std::string& why) {
  if (c.kind == ControlKind::Static || c.kind == ControlKind::GroupBox) {
    why = "control " + std::to_string(c.id) + " cannot take the focus";
    return false;
  }
  d.focus = c.handle;
  return true;
}

// The help key asks for help on the focused control (0: the dialog itself).
Engine::PostAfter Engine::HelpInput(const Window& d) {
  const Window* focused = Find(d.focus);
  return PostAfter{TV_MSG_HELP, focused && !focused->isDialog ? focused->id : 0u};
}

bool Engine::ApplyInput(TvWindow dialog, const DialogInput& input, std::string& why) {
  using Kind = DialogInput::Kind;
  std::optional<PostAfter> post;
  {
    std::lock_guard lock(mutex_);
    Window* d = FindDialog(dialog);
    if (!d) {
      why = "the dialog is gone";
      return false;
    }
    // Every kind but Close, Help and a Type without a control acts on the control named,
    // which must be there, visible and enabled.
    Window* c = nullptr;
    if (input.kind != Kind::Close && input.kind != Kind::Help &&
        !(input.kind == Kind::Type && input.controlId == 0)) {
      c = FindControl(dialog, input.controlId);
      if (!c) {
        why = "dialog " + std::to_string(d->id) + " has no control " +
              std::to_string(input.controlId);
        return false;
      }
      if (!c->visible || (c->style & res::kStyleDisabled)) {
        why = "control " + std::to_string(input.controlId) + " is hidden or disabled";
        return false;
      }
    }
    bool applied = true;
    switch (input.kind) {
      case Kind::Press:
        applied = PressInput(*d, *c, post, why);
        break;
      case Kind::Check:
      case Kind::Uncheck:
        applied = CheckInput(*d, *c, input.kind == Kind::Check, why);
        break;
      case Kind::Type:
        applied = TypeInput(*d, c, input.text, why);
        break;
      case Kind::Focus:
        applied = FocusInput(*d, *c, why);
        break;
      case Kind::Close:
        post = PostAfter{TV_MSG_CLOSE, 0};
        break;
      case Kind::Help:
        post = HelpInput(*d);
        break;
    }
    if (!applied)
      return false;
  }
  // Input reaches the dialog through its queue, in order with everything posted to it.
  if (post)
    Post(dialog, post->message, post->param1, 0);
  return true;
}

// ---- Events of other threads
// ----------------------------------------------------------------

// Whether a thread other than the caller has a dialog that is opening and is that thread's
// innermost one. Only the innermost counts: a dialog run from another's initialisation (a
// loop that may wait for the caller, as 315 waits for its detection thread) has its own
// open line, and the caller need wait only for that one.
bool Engine::OtherThreadIsOpening() const {
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& [handle, w] : windows_) {
    if (!w.isDialog || !w.opening || w.thread == self)
      continue;
    bool innermost = true;
    for (const auto& [other, o] : windows_) {
      if (o.isDialog && o.thread == w.thread && o.depth > w.depth)
        innermost = false;
    }
    if (innermost)
      return true;
  }
  return false;
}

void Engine::AwaitOtherThreadsOpenings() {
  std::unique_lock lock(mutex_);
  openingsDone_.wait(lock, [this] { return !OtherThreadIsOpening(); });
}

// ---- Status lines -------------------------------------------------------------------------------

TvResult Engine::SetStatus(TvWindow window, const std::string& key, const std::string& text) {
  std::optional<DialogView> view;
  {
    std::lock_guard lock(mutex_);
    const Window* w = Find(window);
    Window* d = w ? FindDialog(w->dialog) : nullptr;
    if (!d)
      return TV_ERROR_INVALID_HANDLE;
    auto& lines = d->status;
    auto it =
        std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
    if (text.empty()) {
      if (it == lines.end())
        return TV_NO_ERROR;
      lines.erase(it);
    } else if (it == lines.end()) {
      lines.emplace_back(key, text);
    } else if (it->second == text) {
      return TV_NO_ERROR;
    } else {
      it->second = text;
    }
    // Before the dialog is drawn its lines come with it (DialogOpened).
    if (d->told && !d->dismissed)
      view = MakeView(*d);
  }
  if (view)
    Front()->StatusChanged(*view);
  return TV_NO_ERROR;
}

TvWindow Engine::ActiveDialog() {
  std::lock_guard lock(mutex_);
  return FindDialog(active_) ? active_ : 0;
}

// ---- Windows and controls
// ------------------------------------------------------------------------

TvWindow Engine::WindowFromId(TvWindow dialog, uint32_t controlId) {
  std::lock_guard lock(mutex_);
  const Window* c = FindControl(dialog, controlId);
  return c ? c->handle : 0;
}

TvResult Engine::SetFocus(TvWindow window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  if (!w)
    return TV_ERROR_INVALID_HANDLE;
  Window* d = Find(w->dialog);
  d->focus = window;
  active_ = d->handle;
  return TV_NO_ERROR;
}

TvResult Engine::QueryScreenSize(int32_t* width, int32_t* height) {
  if (!width || !height)
    return TV_ERROR_INVALID_PARAMETER;
  const MachineConfig& machine = CurrentMachine();
  *width = machine.screenWidth;
  *height = machine.screenHeight;
  return TV_NO_ERROR;
}

TvResult Engine::QueryWindowPos(TvWindow window, TvWindowPos* pos) {
  if (!pos)
    return TV_ERROR_INVALID_PARAMETER;
  if (window == TV_DESKTOP) {
    *pos = TvWindowPos{0, 0, 0, 0};
    return QueryScreenSize(&pos->width, &pos->height);
  }
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  if (!w)
    return TV_ERROR_INVALID_HANDLE;
  *pos = w->pos;
  return TV_NO_ERROR;
}

TvResult Engine::SetWindowPos(TvWindow window, TvWindow /*behind*/, int32_t x, int32_t y,
                              int32_t width, int32_t height, uint32_t flags) {
  bool shownWhileOpening = false;
  {
    std::lock_guard lock(mutex_);
    Window* w = Find(window);
    if (!w)
      return TV_ERROR_INVALID_HANDLE;
    if (flags & TV_SWP_SIZE) {
      if (width < 0 || height < 0)
        return TV_ERROR_INVALID_PARAMETER;
      w->pos.width = width;
      w->pos.height = height;
    }
    if (flags & TV_SWP_MOVE) {
      w->pos.x = x;
      w->pos.y = y;
    }
    if (flags & TV_SWP_SHOW)
      w->visible = true;
    if (flags & TV_SWP_HIDE)
      w->visible = false;
    // Only one modal dialog per thread takes input at a time, so the z-order has nothing
    // more to say here than which dialog is active; the front end draws dialogs by depth.
    if ((flags & TV_SWP_ACTIVATE) && w->isDialog)
      active_ = window;
    // A dialog shown by its own initialisation is drawn now (front-end calls come on the
    // dialog's own thread; a show from another thread waits for the initialisation's end).
    shownWhileOpening = w->isDialog && w->visible && w->opening && !w->told && !w->dismissed &&
                        w->thread == std::this_thread::get_id();
  }
  if (shownWhileOpening)
    TellOpened(window, *Front());
  return TV_NO_ERROR;
}

uint32_t Engine::IsWindowVisible(TvWindow window) {
  if (window == TV_DESKTOP)
    return 1;
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  if (!w || !w->visible)
    return 0;
  // A control is visible only while its dialog is.
  const Window* d = Find(w->dialog);
  return d && d->visible ? 1 : 0;
}

TvResult Engine::SetWindowData(TvWindow window, void* data) {
  std::lock_guard lock(mutex_);
  Window* w = Find(window);
  if (!w)
    return TV_ERROR_INVALID_HANDLE;
  w->data = data;
  return TV_NO_ERROR;
}

void* Engine::GetWindowData(TvWindow window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  return w ? w->data : nullptr;
}

TvResult Engine::SetItemText(TvWindow dialog, uint32_t controlId, const char* text) {
  std::lock_guard lock(mutex_);
  Window* c = FindControl(dialog, controlId);
  if (!c)
    return TV_ERROR_INVALID_HANDLE;
  c->text = text ? text : "";
  if (c->kind == ControlKind::EntryField && c->text.size() > c->textLimit) {
    c->text.resize(c->textLimit);
  }
  return TV_NO_ERROR;
}

uint32_t Engine::QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer) {
  std::lock_guard lock(mutex_);
  const Window* c = FindControl(dialog, controlId);
  return CopyCut(c ? c->text : std::string(), limit, buffer);
}

uint32_t Engine::QueryButtonCheck(TvWindow button) {
  std::lock_guard lock(mutex_);
  const Window* c = Find(button);
  return c && IsToggle(c->kind) && c->checked ? 1 : 0;
}

// ---- Help ------------------------------------------------------------------------------------

// The instance associated with the window, else with its owner, its owner's owner, ...
TvHelpInstance Engine::HelpInstanceOf(TvWindow window) {
  for (int hops = 0; window != 0 && window != TV_DESKTOP && hops < 64; ++hops) {
    if (TvHelpInstance h = help_.AssociatedWith(window))
      return h;
    std::lock_guard lock(mutex_);
    const Window* w = Find(window);
    window = w ? (w->isDialog ? w->owner : w->dialog) : 0;
  }
  return 0;
}

void Engine::ShowHelpFor(TvWindow dialog) {
  const TvHelpInstance instance = HelpInstanceOf(dialog);
  if (!instance)
    return;  // no help for this dialog: the request has no effect
  uint16_t windowId = 0;
  std::optional<uint16_t> focusId;
  {
    std::lock_guard lock(mutex_);
    const Window* d = FindDialog(dialog);
    if (!d)
      return;
    windowId = d->id;
    const Window* f = Find(d->focus);
    if (f && !f->isDialog && f->id != res::kNoId)
      focusId = f->id;
  }
  if (auto view = help_.Lookup(instance, windowId, focusId))
    Front()->ShowHelp(*view);
}

// ---- Message boxes, the file dialog, choices ----------------------------------------------------

uint32_t Engine::ShowMessageBox(TvWindow owner, const char* text, const char* title,
                                uint32_t windowId, uint32_t style) {
  MessageBoxView box;
  box.text = text ? text : "";
  box.title = title ? title : "";
  box.windowId = windowId;
  box.style = style;
  switch (style & 0x000F) {
    case TV_MB_OK:
      box.buttons = {TV_MBID_OK};
      break;
    case TV_MB_OKCANCEL:
      box.buttons = {TV_MBID_OK, TV_MBID_CANCEL};
      break;
    default:
      return TV_MBID_ERROR;  // a button set this engine does not offer
  }
  const size_t defaultIndex = (style & kDefaultButtonBits) >> 8;
  box.defaultButton = box.buttons[std::min(defaultIndex, box.buttons.size() - 1)];
  box.helpButton = (style & TV_MB_HELP) != 0;

  const std::shared_ptr<FrontEnd> front = Front();
  uint32_t button;
  while (true) {
    const BoxInput input = front->AwaitBoxInput(box);
    if (input.help && box.helpButton) {
      // The box's window id ties it to help: the instance of its owner, or any there is.
      TvHelpInstance instance = HelpInstanceOf(owner);
      if (!instance)
        instance = help_.Newest();
      if (instance) {
        if (auto view = help_.Lookup(instance, windowId, std::nullopt))
          front->ShowHelp(*view);
      }
      continue;
    }
    // A button the box lacks (or Help on a box without one) counts as the default
    // button, so that no front end can keep a box up by mistake.
    const bool known = !input.help && std::find(box.buttons.begin(), box.buttons.end(),
                                                input.button) != box.buttons.end();
    button = known ? input.button : box.defaultButton;
    break;
  }
  front->BoxClosed(box, button);
  return button;
}

TvWindow Engine::ShowFileDialog(TvWindow /*owner*/, FileDialogRequest* request) {
  if (!request || request->size < sizeof(FileDialogRequest))
    return 0;
  FileDialogView view;
  view.title = request->title ? request->title : "";
  view.initialDrive = request->initialDrive
                          ? std::string(request->initialDrive, 0, strnlen(request->initialDrive, 2))
                          : std::string();
  view.pattern.assign(request->fullFile, strnlen(request->fullFile, sizeof request->fullFile));
  view.flags = request->flags;
  view.helpButton = (request->flags & TV_FDS_HELPBUTTON) != 0;
  for (const auto& [letter, drive] : CurrentMachine().drives) {
    view.drives.push_back(FileDialogView::Drive{letter, !drive.noMedium});
  }

  TvWindow handle;
  {
    std::lock_guard lock(mutex_);
    handle = NewHandle();  // the dialog's window, for as long as it is up
  }
  const std::shared_ptr<FrontEnd> front = Front();
  std::optional<std::string> file = front->RunFileDialog(view);
  if (file) {
    // A name without a drive is on the dialog's drive; without a leading '\' it is in
    // that drive's root (the dialog starts there).
    const bool hasDrive = file->size() >= 2 && (*file)[1] == ':';
    if (!hasDrive) {
      const std::string drive = view.initialDrive.size() == 2 ? view.initialDrive : "A:";
      *file = drive + (file->starts_with("\\") ? "" : "\\") + *file;
    }
    // The record's field holds 259 characters and a zero; a longer name cannot be
    // returned whole, and a cut one would name another file.
    if (file->size() >= sizeof request->fullFile)
      file.reset();
  }
  front->FileDialogClosed(view, file);
  if (file) {
    std::memset(request->fullFile, 0, sizeof request->fullFile);
    std::memcpy(request->fullFile, file->data(), file->size());
    request->result = TV_MBID_OK;
  } else {
    request->result = TV_MBID_CANCEL;
  }
  return handle;
}

std::optional<size_t> Engine::Choose(const ChoiceView& choice) {
  if (choice.items.empty())
    return std::nullopt;
  const std::optional<size_t> chosen = Front()->RunChoice(choice);
  if (chosen && *chosen >= choice.items.size())
    return std::nullopt;
  return chosen;
}

TvResult Engine::Alarm(uint32_t kind) {
  if (kind > TV_ALARM_ERROR)
    return TV_ERROR_INVALID_PARAMETER;
  Front()->Alarm(kind);
  return TV_NO_ERROR;
}

// ---- Inspection
// ------------------------------------------------------------------------------------

std::optional<DialogView> InspectDialog(TvWindow window) {
  return Engine::Get().Inspect(window);
}

}  // namespace talven::ui
