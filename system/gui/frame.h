// A window of the graphical front end: an undecorated toplevel that draws its own frame
// and title bar, so that its client area lies exactly where the machine's placement puts
// it (a window manager's decorations would shift it by their own size, and a screen
// without a window manager would show no title at all). The title bar moves the window
// when dragged.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/window_services.h"

namespace talven::ui::gui {

// The look of every window: compact controls that fit the dialogs' template rectangles
// at 2 pixels per dialog unit. Installed once, on the GTK thread.
void InstallStyle();

struct Point {
  int x = 0;
  int y = 0;
};

// Where a window's client area goes on the real screen (its top-left corner, y growing
// downwards), for a window at pos on the machine's screen (lower-left corners, y growing
// upwards). When the real screen is at least as large as the machine's, the machine's
// screen lies centred on it and every window keeps its place on it exactly. On a smaller
// real screen a window keeps its distance from the centre and is then moved, if need be,
// until its frame (left, top, right and bottom widths around the client) lies on the
// screen.
struct FrameWidths {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Point PlaceOnScreen(const TvWindowPos& pos, int machineWidth, int machineHeight, int realWidth,
                    int realHeight, const FrameWidths& frame);

// Where a window's client area goes so that it lies beside owner (a frame's rectangle in
// root coordinates) without covering it: below, to the right, above or to the left, the
// first side with room for at least least (the frame's widths included); the size is
// wanted, made smaller to fit that side, never below least. Without such a side it goes
// below the owner, moved onto the screen. Returns the client's rectangle.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Overlaps(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};
Rect PlaceBeside(const Rect& owner, int wantedWidth, int wantedHeight, int leastWidth,
                 int leastHeight, int realWidth, int realHeight, const FrameWidths& frame);

// A toplevel's rectangle in root coordinates, frame included (empty before it is shown).
Rect WindowBounds(GtkWidget* window);

// The real screen's size (the primary monitor's far corner).
void RealScreen(int& width, int& height);

// Raises window and gives it the keyboard focus. On X the request carries the server's
// present time: the toolkit's own choice, the time of the last input it saw, is older than
// a focus change by another program (DOSBox's window, a person clicking elsewhere), and
// the server ignores a request older than the last change.
void Present(GtkWidget* window);

// What the front end shows, for tests and documents: a line per window and control in
// windows.txt, and a PNG of each window, in a directory.
class Report {
 public:
  explicit Report(std::string directory);  // "" writes nothing
  bool On() const { return !directory_.empty(); }
  void Line(const std::string& line);
  // window drawn into name.png (with its frame, as it is on the screen).
  void Snapshot(GtkWidget* window, const std::string& name);

 private:
  std::string directory_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
};

class Frame {
 public:
  static constexpr int kBorder = 2;
  static constexpr int kTitleHeight = 20;

  // title is UTF-8; without a title bar the frame is only its border.
  Frame(const std::string& title, bool titleBar);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  GtkWidget* Window() const { return window_; }
  void SetContent(GtkWidget* content);  // the client area
  FrameWidths Widths() const;
  void SetTitle(const std::string& title);

  // Shows the window with its client area at pos on the machine's screen (PlaceOnScreen);
  // keepAbove for system-modal windows. drawn runs once, when the window has been drawn
  // (its allocations are final then) and has the keyboard focus (so that it is drawn as
  // the active window, not in the toolkit's look for windows in the background).
  void ShowPlaced(const TvWindowPos& pos, int machineWidth, int machineHeight, bool keepAbove,
                  std::function<void()> drawn = {}, bool takeFocus = true);
  // Shows it with its client area's top-left corner at client (root coordinates); a
  // window that does not take the focus when shown (the help viewer) leaves the keyboard
  // where it is.
  void ShowAt(Point client, bool keepAbove, bool takeFocus, std::function<void()> drawn = {});
  // Shows it centred on the machine's screen, at its natural size.
  void ShowCentred(int machineWidth, int machineHeight, bool keepAbove,
                   std::function<void()> drawn = {});
  // The client area's top-left corner in root coordinates, as the window system has it.
  Point ClientOrigin() const;
  void SetSensitive(bool sensitive);
  // The window it belongs to (WM_TRANSIENT_FOR: a window manager keeps it above its owner
  // and moves it with it); modal ones keep the rest of the program's windows from input
  // and say so to window managers and assistive technologies.
  void SetOwner(GtkWidget* owner);
  void SetModal(bool modal);

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  bool Settled() const;
  void WaitUntilSettled();
  static gboolean OnTitlePress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean OnKeyGate(GtkWidget* widget, GdkEventKey* event, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* content_ = nullptr;
  bool titleBar_ = true;
  std::function<void()> drawn_;
  gulong drawHandler_ = 0;
  guint drawnIdle_ = 0;
  int settleTries_ = 0;
  bool drawnOnce_ = false;
  bool takeFocus_ = true;
  // Keys that were down when the window got the keyboard focus: pressed for another
  // window (or for this one before it was shown), their presses here are the keyboard's
  // repeats and are dropped until the key comes up.
  std::set<guint16> heldBefore_;
};

}  // namespace talven::ui::gui
