// The graphical front end's own windows: message boxes (and the hard-error box), the help
// viewer, the host's choices and the open-file dialog. Each is made and used on the GTK
// thread; it tells its outcome through the callback it was given, once, and the front end
// destroys it then.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/gui/frame.h"
#include "system/gui/gui_plugin.h"
#include "system/ui/frontend_interface.h"

namespace talven::ui::gui {

// What every one of them has: its frame and what is known of the machine's screen.
class PopupWindow {
 public:
  PopupWindow(const std::string& title, int machineWidth, int machineHeight);
  virtual ~PopupWindow() = default;
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;
  // Shows it centred on the machine's screen; drawn runs once it is on the screen.
  void Show(bool keepAbove, std::function<void()> drawn);
  GtkWidget* Window() const { return frame_.Window(); }
  Frame& WindowFrame() { return frame_; }
  // What the report says of it beyond its place and title: " key=value" pairs.
  virtual std::string ReportFields() const { return ""; }

 protected:
  // What Esc (and the keys in closeKeys), and the window's close, do.
  void OnClose(std::function<void()> close, std::vector<guint> closeKeys = {});

  Frame frame_;
  GtkWidget* content_ = nullptr;  // a vertical box
  int machineWidth_;
  int machineHeight_;

 private:
  std::function<void()> close_;
  std::vector<guint> closeKeys_;
};

// A message box: icon, text, its buttons and its Help button.
class MessageBoxWindow final : public PopupWindow {
 public:
  MessageBoxWindow(const MessageBoxView& view, int machineWidth, int machineHeight,
                   std::function<void(BoxInput)> done);
  void SetDone(std::function<void(BoxInput)> done) { done_ = std::move(done); }

 private:
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  void Answer(BoxInput input);
  MessageBoxView view_;
  std::function<void(BoxInput)> done_;
  std::vector<std::pair<GtkWidget*, BoxInput>> buttons_;
};

// A help panel; it stays open beside the window that asked (its owner) until it is
// closed or its owner closes. It never takes the keyboard from its owner: a click into it
// does.
class HelpWindow final : public PopupWindow {
 public:
  HelpWindow(const HelpView& view, int machineWidth, int machineHeight,
             std::function<void()> closed);
  void SetClosed(std::function<void()> closed) { closed_ = std::move(closed); }
  // Shows it beside owner (a shown toplevel), as large as the panel needs where there is
  // room, with a scroll bar that stays in view when the panel is longer.
  void ShowBeside(GtkWidget* owner, std::function<void()> drawn);
  // Whether the whole panel is in view, and whether its scroll bar is.
  std::string ReportFields() const override;

 private:
  std::function<void()> closed_;
  GtkWidget* scrolled_ = nullptr;  // the text's scrolled window, made smaller where room lacks
};

// The host's choice of a mode, adapter or monitor.
class ChoiceWindow final : public PopupWindow {
 public:
  ChoiceWindow(const ChoiceView& view, int machineWidth, int machineHeight,
               std::function<void(std::optional<size_t>)> done);

 private:
  void Answer(std::optional<size_t> index);
  GtkWidget* list_ = nullptr;
  std::function<void(std::optional<size_t>)> done_;
};

// The open-file dialog over the machine's drives.
class FileDialogWindow final : public PopupWindow {
 public:
  FileDialogWindow(const FileDialogView& view, std::unique_ptr<Browser> browser, int machineWidth,
                   int machineHeight, std::function<void(std::optional<std::string>)> done);

 private:
  void Refill();
  void Submit(const std::string& typed);
  void Answer(std::optional<std::string> file);
  static std::string Selected(GtkWidget* list);
  static std::string DirectoryName(const std::string& text);

  std::unique_ptr<Browser> browser_;
  std::function<void(std::optional<std::string>)> done_;
  GtkWidget* name_ = nullptr;
  GtkWidget* directory_ = nullptr;
  GtkWidget* drives_ = nullptr;
  GtkWidget* directories_ = nullptr;
  GtkWidget* files_ = nullptr;
  GtkWidget* message_ = nullptr;
  bool filling_ = false;
};

}  // namespace talven::ui::gui
