// A dialog of the engine as a window: every control at its template rectangle (2 pixels
// per dialog unit), the window where the module placed it on the machine's screen. The
// window shows a view; what a person does in it goes to the front end as events: keys as
// they are (the dialog's keyboard rules map them against the view that is current when
// they are taken), clicks as the input they mean.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/gui/frame.h"
#include "system/ui/frontend_interface.h"
#include "system/ui/terminal/edit_line.h"
#include "system/ui/terminal/keys.h"

namespace talven::ui::gui {

struct DialogEvent {
  TvWindow dialog = 0;
  std::optional<term::Key> key;      // a key pressed in the dialog
  std::optional<DialogInput> input;  // or the input a click gave
};
using DialogEventSink = std::function<void(const DialogEvent&)>;

class DialogWindow {
 public:
  // Built hidden; machine sizes are the machine's [screen].
  DialogWindow(const DialogView& view, int machineWidth, int machineHeight, DialogEventSink sink);
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Shows the view, placed; drawn runs once it is on the screen. takeFocus false leaves
  // the keyboard where it is (with DOSBox's window, for a dialog that takes no input).
  void Show(std::function<void()> drawn, bool takeFocus = true);
  // Brings the window to the view's state: texts, checks, visibility, enabling, focus;
  // entry fields show their editing state from edits (by control handle).
  void Sync(const DialogView& view, const std::map<TvWindow, term::EditLine>& edits);
  // Whether it takes input: an inner dialog's window makes the outer one inactive. An
  // active one is raised and given the keyboard focus, unless takeFocus is false.
  void SetActive(bool active, bool takeFocus = true);
  bool TakesInput() const { return view_.TakesInput(); }
  // The dialog's status lines (DialogView::status, code page 850): shown in a small
  // window of their own just below the dialog's, outside its template, which follows the
  // dialog when it moves; none when there are no lines. The front end's own line (what
  // DOSBox's window waits for, UTF-8; "" for none) comes after them.
  void SetStatus(const std::vector<std::string>& lines);
  void SetOwnStatus(const std::string& line);
  // The pixels the status lines' window takes below the dialog's, the gap included: as tall
  // as its wrapped lines make it, 0 while it is not shown. resized runs when that changes
  // (the strip got a line more or less).
  int StatusRoom() const;
  void OnStatusResized(std::function<void()> resized) { statusResized_ = std::move(resized); }
  // One line for the window and one per control, the controls' rectangles taken from
  // their allocations in the dialog's own coordinates (from its lower-left corner, y
  // growing upwards), the window's from where the window system has its client area.
  std::vector<std::string> Layout() const;
  GtkWidget* Window() const { return frame_.Window(); }
  Frame& WindowFrame() { return frame_; }
  std::string Name() const { return "dialog-" + std::to_string(view_.id); }  // the report's

 private:
  struct Control {
    ControlView view;
    GtkWidget* widget = nullptr;
    GtkWidget* none = nullptr;  // radio buttons: the hidden member set when none is
  };
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void OnClicked(GtkButton* button, gpointer self);
  static gboolean OnEntryPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void OnStatusAllocated(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  void PlaceStatus();
  void StatusMayHaveResized();
  Control* ControlOf(GtkWidget* widget);
  void Give(const DialogInput& input);
  void Build(Control& c, GtkWidget*& radioGroupNone);
  // What assistive technologies are told of the controls (the drawing stays as it is).
  void NameForAccessibility();

  DialogView view_;
  int machineWidth_;
  int machineHeight_;
  DialogEventSink sink_;
  Frame frame_;
  GtkWidget* client_ = nullptr;
  std::vector<Control> controls_;
  std::vector<GtkWidget*> hidden_;  // the radio groups' "none" members, outside the window
  GtkWidget* status_ = nullptr;     // the status lines' window, made at the first line
  GtkWidget* statusLabel_ = nullptr;
  std::vector<std::string> statusLines_;  // the engine's
  std::string ownStatus_;                 // the front end's (UTF-8)
  int statusRoom_ = 0;                    // StatusRoom() when resized_ last ran
  std::function<void()> statusResized_;
  bool syncing_ = false;
  bool active_ = true;
};

}  // namespace talven::ui::gui
