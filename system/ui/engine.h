// The windowing engine: windows and their controls, the message queue of each thread,
// modal dialog loops, message boxes, the open-file dialog and help, shown through one
// front end (system/ui/frontend_interface.h). The C services of
// platform/window_services.h are thin calls into it (services.cpp).
//
// One lock guards the window table. It is never held while a dialog procedure, the front
// end or the help manager runs, because all three call back into the engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_services.h"
#include "system/ui/frontend_interface.h"
#include "system/ui/help_manager.h"
#include "system/ui/message_queue.h"
#include "system/ui/resources.h"

namespace talven::ui {

// One dialog unit is this many pixels on both axes.
inline constexpr int kPixelsPerDialogUnit = 2;
// The text limit of an entry field until TV_EM_SET_TEXT_LIMIT changes it.
inline constexpr uint32_t kDefaultTextLimit = 32;
inline constexpr uint32_t kGreatestTextLimit = 32767;
// High 16 bits of a command's first parameter: where the command came from.
enum : uint32_t { kCommandFromOther = 0, kCommandFromPushButton = 1 };

class Engine {
 public:
  static Engine& Get();

  // ---- Front end ----
  // The front end, made from the machine's [ui] settings at its first use unless
  // Configure chose one before.
  std::shared_ptr<FrontEnd> Front();
  // Replaces the front end; refused while a modal dialog runs anywhere in the process.
  bool Configure(const FrontEndSettings& settings, std::string& error);

  // ---- Anchors ----
  TvAnchor OpenAnchor();
  TvResult CloseAnchor(TvAnchor anchor);

  // ---- Dialogs and messages ----
  uint32_t RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc procedure, TvModule module,
                          uint32_t dialogId, void* createParams);
  TvResult DismissDialog(TvWindow dialog, uint32_t code);
  uint32_t DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                             TvMsgParam param2);
  TvResult Post(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2);
  uint32_t Send(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2);

  // ---- Windows and controls ----
  TvWindow WindowFromId(TvWindow dialog, uint32_t controlId);
  TvResult SetFocus(TvWindow window);
  TvResult QueryScreenSize(int32_t* width, int32_t* height);
  TvResult QueryWindowPos(TvWindow window, TvWindowPos* pos);
  TvResult SetWindowPos(TvWindow window, TvWindow behind, int32_t x, int32_t y, int32_t width,
                        int32_t height, uint32_t flags);
  uint32_t IsWindowVisible(TvWindow window);
  TvResult SetWindowData(TvWindow window, void* data);
  void* GetWindowData(TvWindow window);
  TvResult SetItemText(TvWindow dialog, uint32_t controlId, const char* text);
  uint32_t QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer);
  uint32_t QueryButtonCheck(TvWindow button);
  std::optional<DialogView> Inspect(TvWindow window);

  // ---- Events of other threads ----
  // Returns once no other thread's innermost dialog is between its creation and its open
  // line (DialogOpened). The events that another thread reports (a session started, a
  // hard-error box) wait here, so that what a dialog's initialisation sets going is told
  // after the dialog itself: dialog 315 opens, then its detection thread's session.
  void AwaitOtherThreadsOpenings();

  // ---- Status lines ----
  // Sets the status line under key of the dialog that holds window (empty text removes
  // the line) and tells the front end (FrontEnd::StatusChanged) once the dialog is shown.
  // From any thread. TV_ERROR_INVALID_HANDLE when window is no window.
  TvResult SetStatus(TvWindow window, const std::string& key, const std::string& text);
  // The active dialog (the one last activated, shown active or given the focus), 0 when
  // there is none.
  TvWindow ActiveDialog();

  // ---- Boxes, file dialog, choices, help ----
  uint32_t ShowMessageBox(TvWindow owner, const char* text, const char* title, uint32_t windowId,
                          uint32_t style);
  TvWindow ShowFileDialog(TvWindow owner, FileDialogRequest* request);
  std::optional<size_t> Choose(const ChoiceView& choice);
  TvResult Alarm(uint32_t kind);
  HelpManager& Help() { return help_; }

 private:
  struct Window {
    TvWindow handle = 0;
    bool isDialog = false;
    TvWindow dialog = 0;  // a control's dialog; a dialog's own handle
    uint16_t id = 0;
    res::ControlKind kind = res::ControlKind::Static;
    std::string text;
    TvWindowPos pos{};  // pixels: a dialog's from the screen, a control's from its dialog
    uint32_t style = 0;
    uint32_t frameFlags = 0;
    bool visible = false;
    bool checked = false;
    uint32_t textLimit = kDefaultTextLimit;
    void* data = nullptr;
    // Dialogs only.
    TvDialogProc procedure = nullptr;
    std::shared_ptr<MessageQueue> queue;
    std::thread::id thread;
    TvWindow parent = 0;
    TvWindow owner = 0;
    std::vector<TvWindow> controls;  // template order
    TvWindow focus = 0;
    bool dismissed = false;
    uint32_t code = 0;
    int depth = 0;
    bool opening = false;  // from its creation until the front end has been told it opened
    bool told = false;     // the front end has been told it opened (DialogOpened)
    // Status lines the system set for it (key, text), in the order they were first set.
    std::vector<std::pair<std::string, std::string>> status;
  };

  Engine() = default;

  // All of these expect mutex_ held.
  Window* Find(TvWindow handle);
  Window* FindDialog(TvWindow handle);
  Window* FindControl(TvWindow dialog, uint32_t controlId);
  DialogView MakeView(const Window& dialog);
  TvWindow NewHandle();
  TvWindow FirstFocusable(const Window& dialog, uint16_t templateFocus);
  bool OtherThreadIsOpening() const;
  // Tells the front end that the dialog opened, once: at its first show during the
  // initialisation, or after the initialisation. Expects mutex_ not held.
  void TellOpened(TvWindow dialog, FrontEnd& front);

  TvWindow CreateDialogWindow(const DialogTemplate& t, TvWindow parent, TvWindow owner,
                              TvDialogProc procedure);
  void DestroyDialogWindow(TvWindow dialog);
  std::optional<DialogView> View(TvWindow dialog);
  void Dispatch(const Message& message);
  // Runs the window's procedure (a dialog's, or a control's built-in handling).
  uint32_t Deliver(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2);
  uint32_t ControlProcedure(TvWindow control, uint32_t message, TvMsgParam param1);
  // Applies a front end's input to the dialog: one function per kind of input, each with
  // mutex_ held, the control (if the kind names one) checked to be there and usable; why
  // says what was wrong when one refuses. What the input posts goes once the lock is
  // released.
  struct PostAfter {
    uint32_t message;
    TvMsgParam param1;
  };
  bool ApplyInput(TvWindow dialog, const DialogInput& input, std::string& why);
  bool PressInput(Window& dialog, Window& control, std::optional<PostAfter>& post,
                  std::string& why);
  bool CheckInput(Window& dialog, Window& control, bool on, std::string& why);
  bool TypeInput(Window& dialog, Window* control, const std::string& text, std::string& why);
  bool FocusInput(Window& dialog, Window& control, std::string& why);
  PostAfter HelpInput(const Window& dialog);
  void SetCheck(Window& dialog, Window& control, bool on);
  void ShowHelpFor(TvWindow dialog);
  TvHelpInstance HelpInstanceOf(TvWindow window);

  std::mutex mutex_;
  std::condition_variable openingsDone_;  // with mutex_: a dialog's opening has ended
  std::map<TvWindow, Window> windows_;
  TvWindow nextHandle_ = 0x10000;
  TvWindow active_ = 0;
  std::atomic<int> modalLoops_{0};

  std::mutex frontMutex_;
  std::shared_ptr<FrontEnd> front_;

  HelpManager help_;
};

}  // namespace talven::ui
