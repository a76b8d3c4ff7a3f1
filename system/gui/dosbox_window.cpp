#include "system/gui/dosbox_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>

namespace talven::ui::gui {

namespace {

constexpr const char kTitlePrefix[] = "TALVEN machine: DOS session";
constexpr const char kChooseHere[] = "Choose in the DOSBox window";
constexpr int kGap = 4;
// A window manager that fights the placement gets this many tries, no more.
constexpr int kMostPlaces = 4;

std::string Trimmed(std::string text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos)
    return "";
  const size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// Calls on another program's window fail when it has gone meanwhile: such an error is
// expected, and must not reach the toolkit's handler (which ends the program).
class ErrorTrap {
 public:
  ErrorTrap() : display_(gdk_display_get_default()) { gdk_x11_display_error_trap_push(display_); }
  ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  GdkDisplay* display_;
};

}  // namespace

std::string DosboxWindow::ProgramOf(const std::string& title) {
  const size_t program = title.find("Program:");
  if (program != std::string::npos)
    return Trimmed(title.substr(program + std::strlen("Program:")));
  if (title.rfind(kTitlePrefix, 0) == 0) {
    const size_t dash = title.find(" - ");
    return dash == std::string::npos ? "" : Trimmed(title.substr(dash + 3));
  }
  return "";
}

std::optional<std::string> DosboxWindow::TitleFor(const std::string& title) {
  if (title.empty() || title.rfind(kTitlePrefix, 0) == 0)
    return std::nullopt;
  const std::string program = ProgramOf(title);
  if (program.empty() || program == "DOSBOX")
    return std::string(kTitlePrefix);
  return std::string(kTitlePrefix) + " - " + program;
}

bool DosboxWindow::TakesThePerson(const std::string& program) {
  // DOSBox's shell and the programs of its own drive Z: (MOUNT and CONFIG set the session
  // up), the backend's TVCLOCK (it sets the session's clock), the command interpreter and
  // the SVGA configuration tool ask nobody anything.
  for (const char* own :
       {"", "DOSBOX", "COMMAND", "SVGA", "MOUNT", "CONFIG", "MEM", "LOADFIX", "RESCAN", "INTRO",
        "BOOT", "IMGMOUNT", "KEYB", "LOADROM", "MIXER", "TVCLOCK"}) {
    if (program == own)
      return false;
  }
  return true;
}

DosboxWindow::DosboxWindow(std::string windowClass, Owner owner)
    : class_(std::move(windowClass)), owner_(std::move(owner)) {
  GdkDisplay* display = gdk_display_get_default();
  if (class_.empty() || !display || !GDK_IS_X11_DISPLAY(display))
    return;
  display_ = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(display_);
  // Our connection's own interest in the root window grows by its children's creation and
  // mapping; the toolkit's interests stay.
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, root_, &attributes);
  XSelectInput(display_, root_, attributes.your_event_mask | SubstructureNotifyMask);
  netName_ = XInternAtom(display_, "_NET_WM_NAME", False);
  utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  netActive_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  netExtents_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  gdk_window_add_filter(nullptr, Filter, this);
}

DosboxWindow::~DosboxWindow() {
  if (!display_)
    return;
  gdk_window_remove_filter(nullptr, Filter, this);
  if (poll_)
    g_source_remove(poll_);
}

void DosboxWindow::Forget(GtkWidget* window) {
  if (movedOwner_ == window) {
    movedOwner_ = nullptr;
    ownerHome_.reset();
  }
}

void DosboxWindow::OwnerChanged() {
  if (!window_)
    return;
  places_ = 0;
  Place();
}

GdkFilterReturn DosboxWindow::Filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  static_cast<DosboxWindow*>(data)->Handle(*static_cast<XEvent*>(xevent));
  return GDK_FILTER_CONTINUE;  // the toolkit sees every event as before
}

void DosboxWindow::Handle(const XEvent& e) {
  switch (e.type) {
    case CreateNotify: {
      // A new toplevel of another program: its mapping and its title are wanted (a window
      // manager reparents it into a frame, so the root's children alone do not tell).
      const Window w = e.xcreatewindow.window;
      if (e.xcreatewindow.parent != root_ ||
          gdk_x11_window_lookup_for_display(gdk_display_get_default(), w))
        return;
      ErrorTrap trap;
      XSelectInput(display_, w, StructureNotifyMask | PropertyChangeMask);
      return;
    }
    case MapNotify:
      if (e.xmap.window != window_ && IsSessionWindow(e.xmap.window))
        Mapped(e.xmap.window);
      return;
    case UnmapNotify:
      if (e.xunmap.window == window_ && window_)
        Gone();
      return;
    case DestroyNotify:
      if (e.xdestroywindow.window == window_ && window_)
        Gone();
      return;
    case ConfigureNotify:
      // DOSBox sizes its window anew with each video mode a program sets.
      if (e.xconfigure.window == window_ &&
          (e.xconfigure.width != width_ || e.xconfigure.height != height_)) {
        width_ = e.xconfigure.width;
        height_ = e.xconfigure.height;
        Place();
      }
      return;
    case PropertyNotify:
      if (e.xproperty.window == window_ &&
          (e.xproperty.atom == XA_WM_NAME || e.xproperty.atom == netName_))
        Retitle();
      return;
    default:
      return;
  }
}

bool DosboxWindow::IsSessionWindow(XWindowId w) {
  ErrorTrap trap;
  XClassHint hint{nullptr, nullptr};
  if (!XGetClassHint(display_, w, &hint))
    return false;
  const bool ours =
      (hint.res_class && class_ == hint.res_class) || (hint.res_name && class_ == hint.res_name);
  if (hint.res_name)
    XFree(hint.res_name);
  if (hint.res_class)
    XFree(hint.res_class);
  return ours;
}

std::string DosboxWindow::Name(XWindowId w, XAtomId which) {
  ErrorTrap trap;
  std::string name;
  if (which == netName_) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, netName_, 0, 1024, False, utf8_, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == utf8_) {
      name.assign(reinterpret_cast<char*>(data), count);
    }
    if (data)
      XFree(data);
    return name;
  }
  char* plain = nullptr;
  if (XFetchName(display_, w, &plain) && plain) {
    name = plain;
    XFree(plain);
  }
  return name;
}

FrameWidths DosboxWindow::Decorations() {
  FrameWidths f;
  ErrorTrap trap;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window_, netExtents_, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 4 && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    f = FrameWidths{static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3])};
  }
  if (data)
    XFree(data);
  return f;
}

void DosboxWindow::Mapped(XWindowId w) {
  window_ = w;
  places_ = 0;
  person_ = false;
  {
    ErrorTrap trap;
    XSelectInput(display_, w, StructureNotifyMask | PropertyChangeMask);
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, w, &a)) {
      width_ = a.width;
      height_ = a.height;
    }
  }
  Retitle();
  Place();
  // Looked at again four times a second while the window is up, besides the property
  // events: a title change is never left unseen.
  if (!poll_) {
    poll_ = g_timeout_add(
        250,
        [](gpointer self) -> gboolean {
          static_cast<DosboxWindow*>(self)->Retitle();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

void DosboxWindow::Gone() {
  window_ = 0;
  if (poll_) {
    g_source_remove(poll_);
    poll_ = 0;
  }
  if (person_)
    owner_.status("");
  person_ = false;
  if (movedOwner_ && ownerHome_)
    gtk_window_move(GTK_WINDOW(movedOwner_), ownerHome_->x, ownerHome_->y);
  movedOwner_ = nullptr;
  ownerHome_.reset();
  owner_.report("dosbox gone");
  owner_.focusBack();
}

SessionPlaces PlaceSession(const Rect& home, int statusRoom, int width, int height,
                           const FrameWidths& deco, int realWidth, int realHeight) {
  const int outerWidth = width + deco.left + deco.right;
  const int outerHeight = height + deco.top + deco.bottom;
  // The owner with room below it for its status lines (a window of their own under it:
  // the session's clock and what DOSBox's window waits for).
  Rect room = home;
  room.height += statusRoom;
  const Rect client = PlaceBeside(room, width, height, width, height, realWidth, realHeight, deco);
  SessionPlaces places{Point{home.x, home.y},
                       Rect{client.x - deco.left, client.y - deco.top, outerWidth, outerHeight}};
  Rect& outer = places.dosbox;
  Point& ownerAt = places.owner;
  if (!outer.Overlaps(room))
    return places;
  // No side has room: the owner moves so that both fit, one below the other, else side by
  // side, else DOSBox's window takes the top of the screen and the owner the bottom.
  const int tall = room.height + kGap + outerHeight;
  const int wide = room.width + kGap + outerWidth;
  if (tall <= realHeight) {
    ownerAt.y = (realHeight - tall) / 2;
    outer.y = ownerAt.y + room.height + kGap;
    outer.x =
        std::clamp(home.x + (home.width - outerWidth) / 2, 0, std::max(0, realWidth - outerWidth));
  } else if (wide <= realWidth) {
    ownerAt.x = (realWidth - wide) / 2;
    outer.x = ownerAt.x + room.width + kGap;
    outer.y = std::clamp(home.y + (home.height - outerHeight) / 2, 0,
                         std::max(0, realHeight - outerHeight));
  } else {
    outer.x = 0;
    outer.y = 0;
    ownerAt.y = std::max(0, realHeight - room.height);
  }
  return places;
}

void DosboxWindow::Place() {
  GtkWidget* owner = owner_.window();
  if (!window_ || !owner || places_ >= kMostPlaces)
    return;
  ++places_;
  int realWidth = 0;
  int realHeight = 0;
  RealScreen(realWidth, realHeight);
  const FrameWidths deco = Decorations();
  // The owner as it is on the screen (where it was, when it moved for the window).
  Rect home = WindowBounds(owner);
  if (movedOwner_ == owner && ownerHome_) {
    home.x = ownerHome_->x;
    home.y = ownerHome_->y;
  }
  // The strip as tall as it is now: a long line wraps, and the strip grows (the front end
  // places DOSBox's window again when it does).
  const int statusRoom = owner_.statusRoom ? owner_.statusRoom() : 0;
  const SessionPlaces places =
      PlaceSession(home, statusRoom, width_, height_, deco, realWidth, realHeight);
  const Rect& outer = places.dosbox;
  const Point ownerAt = places.owner;
  if (ownerAt.x != home.x || ownerAt.y != home.y) {
    if (movedOwner_ != owner) {
      movedOwner_ = owner;
      ownerHome_ = Point{home.x, home.y};
    }
    gtk_window_move(GTK_WINDOW(owner), ownerAt.x, ownerAt.y);
  } else if (movedOwner_ == owner && ownerHome_) {
    gtk_window_move(GTK_WINDOW(owner), ownerHome_->x, ownerHome_->y);
    movedOwner_ = nullptr;
    ownerHome_.reset();
  }
  {
    // With a window manager the request is for the frame's corner (the window's gravity
    // is north-west), without one for the window's own.
    ErrorTrap trap;
    XMoveWindow(display_, window_, outer.x, outer.y);
    XFlush(display_);
  }
  owner_.report(
      "dosbox left=" + std::to_string(outer.x) + " top=" + std::to_string(outer.y) +
      " width=" + std::to_string(outer.width) + " height=" + std::to_string(outer.height) +
      " owner-left=" + std::to_string(ownerAt.x) + " owner-top=" + std::to_string(ownerAt.y));
}

void DosboxWindow::Retitle() {
  if (!window_)
    return;
  std::string program;
  {
    // Read and written with the server held: DOSBox cannot set a new title between our
    // reading its title and our writing ours, which would put a stale program over it.
    XGrabServer(display_);
    ErrorTrap trap;
    const std::string plain = Name(window_, XA_WM_NAME);
    const std::string utf8 = Name(window_, netName_);
    // DOSBox's own title where one of the two holds it (it sets both, one after the
    // other), else ours, which names the program as well.
    const std::optional<std::string> fromPlain = TitleFor(plain);
    const std::optional<std::string> fromUtf8 = TitleFor(utf8);
    const std::string& dosboxTitle = fromPlain ? plain : utf8;
    if (fromPlain || fromUtf8) {
      const std::string ours = fromPlain ? *fromPlain : *fromUtf8;
      XStoreName(display_, window_, ours.c_str());
      XChangeProperty(display_, window_, netName_, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(ours.data()),
                      static_cast<int>(ours.size()));
      program = ProgramOf(dosboxTitle);
    } else {
      program = ProgramOf(plain.empty() ? utf8 : plain);
    }
    XUngrabServer(display_);
    XFlush(display_);
  }
  const bool person = TakesThePerson(program);
  if (person == person_)
    return;
  person_ = person;
  if (person) {
    owner_.status(kChooseHere);
    Focus();
    owner_.report("dosbox program=" + program + " focus=dosbox");
  } else {
    owner_.status("");
    owner_.focusBack();
    owner_.report("dosbox program=" + program + " focus=installation");
  }
}

void DosboxWindow::Focus() {
  ErrorTrap trap;
  GdkScreen* screen = gdk_screen_get_default();
  if (gdk_x11_screen_supports_net_wm_hint(screen,
                                          gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    // A window manager decides: asked as a pager would ask (source 2), which it does not
    // refuse as it may refuse a program that wants the focus for itself.
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = netActive_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XRaiseWindow(display_, window_);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  }
  XFlush(display_);
}

}  // namespace talven::ui::gui
