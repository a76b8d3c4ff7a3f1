#include "system/gui/frame.h"

#include <gdk/gdkx.h>

#include <algorithm>

namespace talven::ui::gui {

namespace {

// Sizes in pixels, fonts in pixels too: a template's 8-unit text line is 16 pixels high,
// a 14-unit push button 28, a 10-unit radio button 20 and the 8-unit entry field 16. The
// toolkit's usual paddings and minimum heights are larger than that, so they go.
constexpr const char kStyle[] = R"css(
.tv-frame { background-color: #303848; }
.tv-title { background-color: #1c3f94; color: #ffffff; font: bold 12px "DejaVu Sans"; }
.tv-title.inactive { background-color: #808080; color: #e0e0e0; }
.tv-client { background-color: #dcdad5; }
.tv-client, .tv-client * { font: 11px "DejaVu Sans"; }
.tv-client button { min-height: 0; min-width: 0; padding: 0 4px; }
.tv-client button.tv-default { border: 2px solid #1c3f94; }
.tv-client entry { min-height: 0; padding: 0 3px; }
.tv-client radiobutton, .tv-client checkbutton { min-height: 0; padding: 0; }
.tv-client frame > border { border-color: #8a8a8a; }
.tv-client .tv-message { padding: 4px 0; }
.tv-client .tv-columns { font: 11px "DejaVu Sans Mono"; }
.tv-status { background-color: #ffffe1; border: 1px solid #303848; }
.tv-status label { font: 11px "DejaVu Sans"; color: #000000; }
)css";

Point RootOf(GtkWidget* widget) {
  Point p;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window)
    return p;
  gdk_window_get_origin(window, &p.x, &p.y);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    p.x += a.x;
    p.y += a.y;
  }
  return p;
}

}  // namespace

void RealScreen(int& width, int& height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor)
    monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle r{0, 0, 1024, 768};
  if (monitor)
    gdk_monitor_get_geometry(monitor, &r);
  width = r.x + r.width;
  height = r.y + r.height;
}

void Present(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk))
    gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gdk));
  else
    gtk_window_present(GTK_WINDOW(window));
}

void InstallStyle() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

Point PlaceOnScreen(const TvWindowPos& pos, int machineWidth, int machineHeight, int realWidth,
                    int realHeight, const FrameWidths& frame) {
  if (realWidth >= machineWidth && realHeight >= machineHeight) {
    const int left = (realWidth - machineWidth) / 2;
    const int top = (realHeight - machineHeight) / 2;
    return Point{left + pos.x, top + machineHeight - pos.y - pos.height};
  }
  Point p{realWidth / 2 + pos.x - machineWidth / 2,
          realHeight / 2 + machineHeight / 2 - pos.y - pos.height};
  // The far edges first, then the near ones: a window larger than the screen keeps its
  // title bar and left edge in view.
  p.x = std::min(p.x, realWidth - frame.right - pos.width);
  p.y = std::min(p.y, realHeight - frame.bottom - pos.height);
  p.x = std::max(p.x, frame.left);
  p.y = std::max(p.y, frame.top);
  return p;
}

Rect PlaceBeside(const Rect& owner, int wantedWidth, int wantedHeight, int leastWidth,
                 int leastHeight, int realWidth, int realHeight, const FrameWidths& frame) {
  constexpr int kGap = 4;
  const int across = frame.left + frame.right;
  const int down = frame.top + frame.bottom;
  const int below = owner.y + owner.height + kGap;  // where the free band below begins
  const int right = owner.x + owner.width + kGap;
  enum class Side { kBelow, kRight, kAbove, kLeft };
  for (Side side : {Side::kBelow, Side::kRight, Side::kAbove, Side::kLeft}) {
    // The free area of the side, frames included.
    const bool band = side == Side::kBelow || side == Side::kAbove;
    const int width = band ? realWidth : side == Side::kRight ? realWidth - right : owner.x - kGap;
    const int height = !band                  ? realHeight
                       : side == Side::kBelow ? realHeight - below
                                              : owner.y - kGap;
    if (width < leastWidth + across || height < leastHeight + down)
      continue;
    Rect r;
    r.width = std::min(wantedWidth, width - across);
    r.height = std::min(wantedHeight, height - down);
    // Next to the owner, lined up with its left edge (below, above) or its top (beside).
    switch (side) {
      case Side::kBelow:
        r.y = below + frame.top;
        break;
      case Side::kAbove:
        r.y = owner.y - kGap - frame.bottom - r.height;
        break;
      case Side::kRight:
        r.x = right + frame.left;
        break;
      case Side::kLeft:
        r.x = owner.x - kGap - frame.right - r.width;
        break;
    }
    if (band)
      r.x = std::clamp(owner.x + frame.left, frame.left, realWidth - frame.right - r.width);
    else
      r.y = std::clamp(owner.y + frame.top, frame.top, realHeight - frame.bottom - r.height);
    return r;
  }
  Rect r{0, 0, wantedWidth, wantedHeight};
  r.x = std::max(frame.left, std::min(owner.x + frame.left, realWidth - frame.right - r.width));
  r.y = std::max(frame.top, std::min(below + frame.top, realHeight - frame.bottom - r.height));
  return r;
}

// ---- Report --------------------------------------------------------------------------------

Report::Report(std::string directory) : directory_(std::move(directory)) {
  if (On())
    file_.reset(std::fopen((directory_ + "/windows.txt").c_str(), "a"));
}

void Report::Line(const std::string& line) {
  if (!file_)
    return;
  std::fputs((line + "\n").c_str(), file_.get());
  std::fflush(file_.get());
}

void Report::Snapshot(GtkWidget* window, const std::string& name) {
  if (!On())
    return;
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  // Written under a temporary name and renamed, so that a reader never sees half a file.
  const std::string file = directory_ + "/" + name + ".png";
  cairo_surface_write_to_png(surface, (file + ".part").c_str());
  cairo_surface_destroy(surface);
  std::rename((file + ".part").c_str(), file.c_str());
}

// ---- Frame ---------------------------------------------------------------------------------

Frame::Frame(const std::string& title, bool titleBar) : titleBar_(titleBar) {
  InstallStyle();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "tv-frame");
  // Every window here is a dialog to assistive technologies too (the toolkit decides a
  // window's role when it is made, before the type hint above is set).
  atk_object_set_role(gtk_widget_get_accessible(window_), ATK_ROLE_DIALOG);
  // Connected first, so that it sees every key before the window's own handlers.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyGate), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKeyGate), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusIn), this);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(box_), kBorder);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  if (titleBar_) {
    GtkWidget* bar = gtk_event_box_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "tv-title");
    gtk_widget_set_size_request(bar, -1, kTitleHeight);
    title_ = gtk_label_new(title.c_str());
    // The title keeps clear of the frame however long it is: the window grows with it.
    gtk_widget_set_margin_start(title_, 10);
    gtk_widget_set_margin_end(title_, 10);
    gtk_container_add(GTK_CONTAINER(bar), title_);
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    g_signal_connect(bar, "button-press-event", G_CALLBACK(OnTitlePress), this);
  }
}

Frame::~Frame() {
  if (drawnIdle_)
    g_source_remove(drawnIdle_);
  if (drawHandler_)
    g_signal_handler_disconnect(window_, drawHandler_);
  if (window_)
    gtk_widget_destroy(window_);
}

void Frame::SetContent(GtkWidget* content) {
  // In an event box, which draws the client area's background (a fixed container draws
  // none) and has a window of its own, whose origin is the client area's.
  content_ = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(content_), "tv-client");
  gtk_container_add(GTK_CONTAINER(content_), content);
  gtk_box_pack_start(GTK_BOX(box_), content_, TRUE, TRUE, 0);
}

void Frame::SetTitle(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  if (title_)
    gtk_label_set_text(GTK_LABEL(title_), title.c_str());
}

FrameWidths Frame::Widths() const {
  return FrameWidths{kBorder, kBorder + (titleBar_ ? kTitleHeight : 0), kBorder, kBorder};
}

void Frame::ShowPlaced(const TvWindowPos& pos, int machineWidth, int machineHeight, bool keepAbove,
                       std::function<void()> drawn, bool takeFocus) {
  int realWidth = 0;
  int realHeight = 0;
  RealScreen(realWidth, realHeight);
  const Point client =
      PlaceOnScreen(pos, machineWidth, machineHeight, realWidth, realHeight, Widths());
  ShowAt(client, keepAbove, takeFocus, std::move(drawn));
}

void Frame::ShowAt(Point client, bool keepAbove, bool takeFocus, std::function<void()> drawn) {
  const FrameWidths w = Widths();
  gtk_window_move(GTK_WINDOW(window_), client.x - w.left, client.y - w.top);
  gtk_window_set_keep_above(GTK_WINDOW(window_), keepAbove);
  takeFocus_ = takeFocus;
  // A window manager gives a new window the focus unless it is told otherwise.
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), takeFocus);
  drawn_ = std::move(drawn);
  if (drawn_)
    drawHandler_ = g_signal_connect_after(window_, "draw", G_CALLBACK(OnDraw), this);
  gtk_widget_show_all(window_);
  if (takeFocus)
    Present(window_);
}

Rect WindowBounds(GtkWidget* widget) {
  Rect r;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window)
    return r;
  gdk_window_get_origin(window, &r.x, &r.y);
  r.width = gtk_widget_get_allocated_width(widget);
  r.height = gtk_widget_get_allocated_height(widget);
  return r;
}

void Frame::SetOwner(GtkWidget* owner) {
  gtk_window_set_transient_for(GTK_WINDOW(window_), owner ? GTK_WINDOW(owner) : nullptr);
}

void Frame::SetModal(bool modal) {
  gtk_window_set_modal(GTK_WINDOW(window_), modal);
}

void Frame::ShowCentred(int machineWidth, int machineHeight, bool keepAbove,
                        std::function<void()> drawn) {
  // The whole window's natural size, title bar included: a title wider than the content
  // makes the window wider, and the window is what is centred.
  gtk_widget_show_all(box_);
  GtkRequisition size;
  gtk_widget_get_preferred_size(box_, nullptr, &size);
  const FrameWidths w = Widths();
  size.width -= w.left + w.right;
  size.height -= w.top + w.bottom;
  // The window, frame and title bar included, centred; pos is its client area's, counted
  // from the screen's bottom.
  const int clientLeft = (machineWidth - (size.width + w.left + w.right)) / 2 + w.left;
  const int clientTop = (machineHeight - (size.height + w.top + w.bottom)) / 2 + w.top;
  const TvWindowPos pos{clientLeft, machineHeight - clientTop - size.height, size.width,
                        size.height};
  ShowPlaced(pos, machineWidth, machineHeight, keepAbove, std::move(drawn));
}

Point Frame::ClientOrigin() const {
  return RootOf(content_);
}

void Frame::SetSensitive(bool sensitive) {
  gtk_widget_set_sensitive(box_, sensitive);
}

// drawn's road: the first drawing; then, looked at every 10 ms, the window settled
// (Settled); then one more drawing, which has the styles of the settled state (the toolkit
// brings them up to date in its next frame, not at once); then drawn, on a later turn.
gboolean Frame::OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  g_signal_handler_disconnect(self->window_, self->drawHandler_);
  self->drawHandler_ = 0;
  if (!self->drawnOnce_) {
    self->drawnOnce_ = true;
    self->WaitUntilSettled();
    return FALSE;
  }
  self->drawnIdle_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer p) -> gboolean {
        auto* frame = static_cast<Frame*>(p);
        frame->drawnIdle_ = 0;
        std::function<void()> drawn = std::move(frame->drawn_);
        frame->drawn_ = nullptr;
        if (drawn)
          drawn();
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  return FALSE;
}

// Whether the window looks as it will while it waits for the user: active, and its focus
// widget (if any) has the focus.
bool Frame::Settled() const {
  if (!takeFocus_)
    return gtk_widget_get_mapped(window_);
  if (!gtk_window_is_active(GTK_WINDOW(window_)))
    return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
  return !focus || (gtk_widget_get_state_flags(focus) & GTK_STATE_FLAG_FOCUSED);
}

void Frame::WaitUntilSettled() {
  // For at most five seconds (a window manager may keep the focus elsewhere): then the
  // window is taken as it is.
  drawnIdle_ = g_timeout_add(
      10,
      [](gpointer p) -> gboolean {
        auto* frame = static_cast<Frame*>(p);
        if (!frame->Settled() && ++frame->settleTries_ < 500)
          return G_SOURCE_CONTINUE;
        frame->drawnIdle_ = 0;
        frame->drawHandler_ =
            g_signal_connect_after(frame->window_, "draw", G_CALLBACK(OnDraw), frame);
        gtk_widget_queue_draw(frame->window_);
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean Frame::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  self->heldBefore_.clear();
  GdkDisplay* display = gtk_widget_get_display(self->window_);
  if (!GDK_IS_X11_DISPLAY(display))
    return FALSE;
  char keys[32];
  XQueryKeymap(gdk_x11_display_get_xdisplay(display), keys);
  for (int code = 8; code < 256; ++code) {
    if (keys[code / 8] & (1 << (code % 8)))
      self->heldBefore_.insert(static_cast<guint16>(code));
  }
  return FALSE;
}

// Keys reach a window only while it is on the screen, and only those pressed while it had
// the focus: a key held down since before (Enter that closed the window before this one,
// held on) repeats into whatever window comes next, and would answer it before anybody
// saw it.
gboolean Frame::OnKeyGate(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  if (event->type == GDK_KEY_RELEASE) {
    const bool held = self->heldBefore_.erase(event->hardware_keycode) > 0;
    return held;
  }
  if (!gtk_widget_get_mapped(self->window_))
    return TRUE;
  return self->heldBefore_.count(event->hardware_keycode) > 0;
}

gboolean Frame::OnTitlePress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    gtk_window_begin_move_drag(GTK_WINDOW(self->window_), 1, static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

}  // namespace talven::ui::gui
