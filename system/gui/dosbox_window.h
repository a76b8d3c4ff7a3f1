// DOSBox's window as part of the installation's screen. DOSBox is another program with an
// X window of its own (SDL 1.2, which draws on X only); the front end knows it by its class
// (WM_CLASS, set for this process's sessions through SDL's environment) and, once it is
// mapped:
//   - places it beside or below the dialog that waits for the session (dialog 315), never
//     over it: when the screen has no room beside the dialog, the dialog moves up (or
//     left) until both fit, and goes back to its place when the session's window goes;
//   - names it for the machine ("TALVEN machine: DOS session - MONSEL"), in place of
//     DOSBox's own title with its speed figures;
//   - while a program of the session's own (a monitor utility, anything but DOSBox's shell
//     and the SVGA tool, as DOSBox's title names it) runs, gives it the keyboard focus and
//     has the dialog's status say "Choose in the DOSBox window";
//   - when the window goes (the session ended), gives the focus back to the dialog.
// All on the GTK thread, through Xlib on the toolkit's own connection, with and without a
// window manager.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "system/gui/frame.h"

struct _XDisplay;
union _XEvent;

namespace talven::ui::gui {

// Xlib's types by their own names, without Xlib's macros (None, Status, ...) in every file
// that includes this one.
using XWindowId = unsigned long;
using XAtomId = unsigned long;

// Where DOSBox's window (width x height inside a window manager's frame deco) goes
// beside an owner whose window is at home, with its status lines' strip taking statusRoom
// pixels below it, and where the owner goes: its own place when DOSBox's window fits beside
// it and its strip, else moved to make room (one below the other, else side by side).
// Rectangles in root coordinates, the DOSBox window's with its frame.
struct SessionPlaces {
  Point owner;
  Rect dosbox;
};
SessionPlaces PlaceSession(const Rect& home, int statusRoom, int width, int height,
                           const FrameWidths& deco, int realWidth, int realHeight);

class DosboxWindow {
 public:
  struct Owner {
    std::function<GtkWidget*()> window;              // the dialog the session belongs to, or null
    std::function<int()> statusRoom;                 // the height its status strip takes below it
    std::function<void(const std::string&)> status;  // its status line ("" clears it)
    std::function<void()> focusBack;                 // the focus back to the front end
    std::function<void(const std::string&)> report;  // a line for the report
  };
  // Watches the screen for windows of windowClass from here on; nothing without X.
  DosboxWindow(std::string windowClass, Owner owner);
  ~DosboxWindow();
  DosboxWindow(const DosboxWindow&) = delete;
  DosboxWindow& operator=(const DosboxWindow&) = delete;

  // The window is about to go (the front end closes it): no longer one to move back.
  void Forget(GtkWidget* window);
  // A new dialog is the innermost: DOSBox's window goes beside it.
  void OwnerChanged();
  // Whether DOSBox's window has the keyboard for a person's answer: a window that takes no
  // input (dialog 315) does not take the focus from it then.
  bool HasThePerson() const { return window_ && person_; }

  // The title given to DOSBox's window for DOSBox's own title (nothing when it is one
  // given already): the program it names ("Program: MONSEL") stays.
  static std::optional<std::string> TitleFor(const std::string& dosboxTitle);
  // The program DOSBox's title names ("MONSEL"), "" when it names none.
  static std::string ProgramOf(const std::string& dosboxTitle);
  // Whether a program of that name is one a person answers (a utility): not DOSBox's own
  // shell, nor the command interpreter or the SVGA configuration tool.
  static bool TakesThePerson(const std::string& program);

 private:
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  void Handle(const _XEvent& e);
  bool IsSessionWindow(XWindowId w);
  void Mapped(XWindowId w);
  void Gone();
  void Place();
  void Retitle();
  void Focus();
  std::string Name(XWindowId w, XAtomId which);
  FrameWidths Decorations();

  std::string class_;
  Owner owner_;
  _XDisplay* display_ = nullptr;
  XWindowId root_ = 0;
  XAtomId netName_ = 0, utf8_ = 0, netActive_ = 0, netExtents_ = 0;
  XWindowId window_ = 0;  // the session's window while it is mapped
  int width_ = 0, height_ = 0;
  int places_ = 0;       // moves made for this window (a window manager may fight them)
  bool person_ = false;  // a program of the person's runs in it
  guint poll_ = 0;       // the title looked at again while the window is up
  // Where the owner was before it moved to make room, to go back there.
  std::optional<Point> ownerHome_;
  GtkWidget* movedOwner_ = nullptr;
};

}  // namespace talven::ui::gui
