/*
 * Builds the GTK windows that ask or tell something outside the engine's own dialogs: message
 * boxes, help panels, choice lists and the open-file dialog. Each constructor packs its widgets
 * into the content box of the shared PopupWindow base, turns code page 850 text into UTF-8, and
 * connects signals that lead clicks, keys and closing to one callback. That callback only reports
 * the answer; the window stays up until its owner destroys it, so an answer can come more than
 * once. The file dialog keeps no listing of its own: it passes actions to its Browser and then
 * reads the lists anew. Everything here has to run on the GTK thread.
 */
#include "system/gui/popups.h"

#include <algorithm>

#include "system/gui/keys.h"
#include "system/ui/codepage.h"
#include "system/ui/terminal/text.h"

namespace talven::ui::gui {

namespace {

// GTK takes UTF-8 only, while the views and the browser carry code page 850 text. Plain ASCII such
// as the title "Help" passes through unchanged.
std::string Utf8(const std::string& cp850) {
  return cp850::ToUtf8(cp850);
}

// The help panel's text area when the screen has room for it: about 72 characters wide
// and up to 30 lines tall.
constexpr int kHelpTextWidth = 520;
// A ceiling, not a fixed height: a shorter panel gets a shorter window, and HelpWindow::ShowBeside
// lowers the ceiling when the place found is too small.
constexpr int kHelpTextHeight = 420;

// The label must already be UTF-8, with an underscore before its Alt letter. The size request is a
// minimum, so a longer label still widens the button.
GtkWidget* Button(const std::string& mnemonicUtf8) {
  GtkWidget* b = gtk_button_new_with_mnemonic(mnemonicUtf8.c_str());
  gtk_widget_set_size_request(b, 100, 28);
  return b;
}

// Centring lets the row keep its natural width instead of stretching over the window. The caller
// packs it, before or after adding the buttons.
GtkWidget* ButtonRow() {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(row, 8);
  return row;
}

// A row of OK and Cancel at the foot of box.
void OkCancel(GtkWidget* box, GtkWidget*& ok, GtkWidget*& cancel) {
  // The buttons come back unconnected through ok and cancel, because each window has its own
  // answer to give for them.
  GtkWidget* buttons = ButtonRow();
  ok = Button("_OK");
  cancel = Button("_Cancel");
  atk_object_set_description(gtk_widget_get_accessible(cancel), "Esc");  // Esc presses it too
  gtk_box_pack_start(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
}

// The box's icon, drawn here rather than taken from an icon theme that may be missing:
// a red disc with a white cross for a critical error, a blue one with an "i" otherwise.
gboolean DrawIcon(GtkWidget* widget, cairo_t* cr, gpointer critical) {
  // The icon is drawn in a square with the shorter side of the area, and all other measures are
  // fractions of it. For the 32 by 32 area of a message box, the centre is at 16 and the disc's
  // radius is 15, which leaves a pixel for the smoothed edge.
  const double size =
      std::min(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  const double c = size / 2;
  cairo_arc(cr, c, c, c - 1, 0, 2 * G_PI);
  if (critical)
    cairo_set_source_rgb(cr, 0.78, 0.1, 0.1);
  else
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.75);
  // Filling also clears the path, so the strokes of the cross or the "i" below do not outline the
  // disc as well.
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size / 8);
  if (critical) {
    cairo_move_to(cr, size * 0.3, size * 0.3);
    cairo_line_to(cr, size * 0.7, size * 0.7);
    cairo_move_to(cr, size * 0.7, size * 0.3);
    cairo_line_to(cr, size * 0.3, size * 0.7);
    cairo_stroke(cr);
  } else {
    // The dot of the "i": at size 32 its centre is 8.96 from the top and its radius about 2.3. The
    // stem below it runs from 13.44 to 24.32.
    cairo_arc(cr, c, size * 0.28, size / 14, 0, 2 * G_PI);
    cairo_fill(cr);
    cairo_move_to(cr, c, size * 0.42);
    cairo_line_to(cr, c, size * 0.76);
    cairo_stroke(cr);
  }
  // TRUE tells GTK that the drawing is complete, so no further handler draws over it.
  return TRUE;
}

// A list of texts with one column; its label (with a mnemonic) names it.
GtkWidget* List(const char* mnemonicLabel, GtkWidget* box, int width, int height) {
  // Packs label and scrolled list into box, but returns the tree view itself, since that is what
  // Fill, CursorIndex and the signal handlers work on. A null label gives a list without a
  // heading.
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The tree view holds its own reference to the store, so the store now lives as long as the
  // view. Fill gets it back from there.
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
  // Otherwise typing a letter in the list would open the toolkit's search field.
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(tree),
                              gtk_tree_view_column_new_with_attributes(
                                  "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  // With no horizontal scrolling the list becomes as wide as its longest row needs, so width is
  // only a minimum; long lists scroll vertically.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_widget_set_size_request(scrolled, width, height);
  gtk_container_add(GTK_CONTAINER(scrolled), tree);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  if (mnemonicLabel) {
    GtkWidget* label = gtk_label_new_with_mnemonic(mnemonicLabel);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Alt with the label's underlined letter moves the focus to the list.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), tree);
    // The relation alone leaves the list unnamed to assistive technologies.
    atk_object_set_name(gtk_widget_get_accessible(tree), gtk_label_get_text(GTK_LABEL(label)));
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(column), scrolled, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), column, TRUE, TRUE, 0);
  return tree;
}

// Replaces all rows of a list made by List. The items must be UTF-8 already, and the store keeps
// copies of them. Clearing rows and setting the cursor can emit "cursor-changed", which the file
// dialog has to ignore while it refills.
void Fill(GtkWidget* tree, const std::vector<std::string>& items, std::optional<size_t> cursor) {
  GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(tree)));
  gtk_list_store_clear(store);
  for (const std::string& item : items) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, item.c_str(), -1);
  }
  // An index past the end, or none at all, sets no cursor; this also covers an empty list.
  if (cursor && *cursor < items.size()) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(*cursor), -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), path, nullptr, FALSE);
    gtk_tree_path_free(path);
  }
}

// The row the keyboard cursor is on, counted from 0, or nothing when the list has no cursor, as
// when it is empty.
std::optional<size_t> CursorIndex(GtkWidget* tree) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(tree), &path, nullptr);
  if (!path)
    return std::nullopt;
  // The list is flat, so the path's first number is the row: 2 for the third one. It has to be
  // read before the path is freed.
  const size_t index = static_cast<size_t>(gtk_tree_path_get_indices(path)[0]);
  gtk_tree_path_free(path);
  return index;
}

}  // namespace

// ---- PopupWindow ---------------------------------------------------------------------------

PopupWindow::PopupWindow(const std::string& title, int machineWidth, int machineHeight)
    : frame_(title, true), machineWidth_(machineWidth), machineHeight_(machineHeight) {
  // The derived windows pack their widgets into this box from their constructors, from top to
  // bottom.
  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(content_), 12);
  frame_.SetContent(content_);
}

// Meant to be called once per window, since every call connects the handlers again. close must not
// be empty, as it is called without a test. Escape is added to whatever keys are given. The
// handlers keep a plain pointer to this object, so it must not move while the window exists.
void PopupWindow::OnClose(std::function<void()> close, std::vector<guint> closeKeys) {
  close_ = std::move(close);
  closeKeys_ = std::move(closeKeys);
  closeKeys_.push_back(GDK_KEY_Escape);
  // A handler on the window sees a key before the focused widget does, so a closing key works
  // wherever the focus is. FALSE passes other keys on to that widget.
  g_signal_connect(Window(), "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     auto* popup = static_cast<PopupWindow*>(self);
                     const auto& keys = popup->closeKeys_;
                     if (std::find(keys.begin(), keys.end(), event->keyval) == keys.end())
                       return FALSE;
                     popup->close_();
                     return TRUE;
                   }),
                   this);
  // TRUE keeps GTK from destroying the window on its own; the owner does that after it has the
  // answer.
  g_signal_connect(Window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     static_cast<PopupWindow*>(self)->close_();
                     return TRUE;
                   }),
                   this);
}

void PopupWindow::Show(bool keepAbove, std::function<void()> drawn) {
  frame_.ShowCentred(machineWidth_, machineHeight_, keepAbove, std::move(drawn));
}

// ---- Message boxes -------------------------------------------------------------------------

MessageBoxWindow::MessageBoxWindow(const MessageBoxView& view, int machineWidth, int machineHeight,
                                   std::function<void(BoxInput)> done)
    : PopupWindow(Utf8(view.title), machineWidth, machineHeight),
      view_(view),
      done_(std::move(done)) {
  // The icon and the text share the upper row, the buttons come below. done may be empty here: the
  // front end sets it after the box is shown, and anew for each wait.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* icon = gtk_drawing_area_new();
  gtk_widget_set_size_request(icon, 32, 32);
  // Keeps the icon level with the first lines of a long text instead of halfway down.
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  // Only bits 4 to 7 of the style choose the icon, so flags outside them have no influence. Any
  // value there other than the critical one gives the blue icon.
  const bool critical = (view.style & 0x00F0) == TV_MB_CRITICAL;
  // The flag travels in the pointer value itself, 1 or 0, so there is no memory to own or free;
  // DrawIcon only tests it for null.
  g_signal_connect(icon, "draw", G_CALLBACK(DrawIcon), GINT_TO_POINTER(critical ? 1 : 0));
  // The box's severity, which the icon shows, in words for assistive technologies.
  const char* severity = critical ? "Critical error" : "Information";
  AtkObject* iconAccessible = gtk_widget_get_accessible(icon);
  atk_object_set_role(iconAccessible, ATK_ROLE_ICON);
  atk_object_set_name(iconAccessible, severity);
  atk_object_set_description(gtk_widget_get_accessible(Window()), severity);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  GtkWidget* text = gtk_label_new(Utf8(view.text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 56);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(text), "tv-message");
  gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content_), row, TRUE, TRUE, 0);

  GtkWidget* buttons = ButtonRow();
  GtkWidget* focus = nullptr;
  // Each button is stored with the answer it stands for, and the click handler looks that answer
  // up by widget. focus stays null when the default button is not among the buttons, and then no
  // default is set below.
  for (uint32_t id : view.buttons) {
    GtkWidget* b = Button(id == TV_MBID_CANCEL ? "_Cancel" : "_OK");
    buttons_.emplace_back(b, BoxInput{false, id});
    if (id == view.defaultButton)
      focus = b;
  }
  if (view.helpButton)
    buttons_.emplace_back(Button("_Help"), BoxInput{true, TV_MBID_OK});
  // The keys that press a button without its letter: Esc (Cancel, else the default) and F1.
  const bool hasCancel =
      std::find(view.buttons.begin(), view.buttons.end(), TV_MBID_CANCEL) != view.buttons.end();
  // With OK and Cancel, "Esc" is put on Cancel; with OK alone as the default, on OK. OnKey makes
  // the same choice, and the two must change together, or assistive technologies would announce a
  // key that does something else.
  for (auto& [b, input] : buttons_) {
    const char* key =
        input.help ? "F1"
        : input.button == (hasCancel ? static_cast<uint32_t>(TV_MBID_CANCEL) : view.defaultButton)
            ? "Esc"
            : nullptr;
    if (key)
      atk_object_set_description(gtk_widget_get_accessible(b), key);
  }
  for (auto& [b, input] : buttons_) {
    gtk_box_pack_start(GTK_BOX(buttons), b, FALSE, FALSE, 0);
    g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer self) {
                       auto* box = static_cast<MessageBoxWindow*>(self);
                       // The loop goes on after Answer returns, so the callback must not destroy
                       // the box or change buttons_. The front end keeps to this: its callback
                       // only stores the answer, and the box is removed in a later piece of work
                       // on the GTK thread.
                       for (auto& [w, in] : box->buttons_) {
                         if (w == GTK_WIDGET(button))
                           box->Answer(in);
                       }
                     }),
                     this);
  }
  gtk_box_pack_start(GTK_BOX(content_), buttons, FALSE, FALSE, 0);
  if (focus) {
    // GTK accepts a widget as the window's default only once it is marked as able to be one, so
    // this comes first.
    gtk_widget_set_can_default(focus, TRUE);
    gtk_window_set_default(GTK_WINDOW(Window()), focus);
    gtk_window_set_focus(GTK_WINDOW(Window()), focus);
  }
  g_signal_connect(Window(), "key-press-event", G_CALLBACK(OnKey), this);
  // Closing the window by its frame counts as pressing the default button. TRUE keeps the window
  // alive until the front end removes it in BoxClosed.
  g_signal_connect(Window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     auto* box = static_cast<MessageBoxWindow*>(self);
                     box->Answer(BoxInput{false, box->view_.defaultButton});
                     return TRUE;
                   }),
                   this);
}

// Does nothing while no callback is set. The box stays up afterwards: after a Help answer the
// front end waits again with a new callback on the same window.
void MessageBoxWindow::Answer(BoxInput input) {
  if (done_)
    done_(input);
}

// Esc is Cancel where the box has it, else its default button; F1 is Help where it has
// one; O, C and H alone press their buttons as Alt with them does. Tab, the arrows, Enter
// and Space are the toolkit's own: they move between the buttons and press the focused one.
gboolean MessageBoxWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<MessageBoxWindow*>(data);
  const std::optional<term::Key> key = KeyOf(*event);
  // A key without a meaning here, such as a modifier pressed alone, is left to the toolkit.
  if (!key)
    return FALSE;
  const MessageBoxView& v = self->view_;
  const bool hasCancel =
      std::find(v.buttons.begin(), v.buttons.end(), TV_MBID_CANCEL) != v.buttons.end();
  using K = term::Key::Kind;
  switch (key->kind) {
    case K::Escape:
      self->Answer(
          BoxInput{false, hasCancel ? static_cast<uint32_t>(TV_MBID_CANCEL) : v.defaultButton});
      return TRUE;
    case K::F1:
      // F1 is used up even when the box has no Help button, so it does not travel on to the
      // toolkit.
      if (v.helpButton)
        self->Answer(BoxInput{true, TV_MBID_OK});
      return TRUE;
    case K::Char:
    case K::Alt: {
      // Setting bit 0x20 folds capitals to small letters: 'O' (0x4F) becomes 'o' (0x6F). Other
      // characters may change too, but only o, c and h are compared, and no character besides
      // those letters in either case turns into them.
      const int c = key->ch | 0x20;
      if (c == 'o')
        self->Answer(BoxInput{false, TV_MBID_OK});
      else if (c == 'c' && hasCancel)
        self->Answer(BoxInput{false, TV_MBID_CANCEL});
      else if (c == 'h' && v.helpButton)
        self->Answer(BoxInput{true, TV_MBID_OK});
      // Reporting the key as handled also keeps an Alt letter from reaching the button's own
      // mnemonic, which would answer a second time.
      return key->ch != ' ';  // Space presses the focused button
    }
    default:
      return FALSE;
  }
}

// ---- Help ------------------------------------------------------------------------------------

HelpWindow::HelpWindow(const HelpView& view, int machineWidth, int machineHeight,
                       std::function<void()> closed)
    : PopupWindow(Utf8(view.windowTitle.empty() ? std::string("Help") : view.windowTitle),
                  machineWidth, machineHeight),
      closed_(std::move(closed)) {
  std::string heading;
  std::string text;
  // The order of these tests matters: panel is optional, and the second branch reads its number,
  // which is only allowed once it is known to be there.
  if (!view.panel) {
    text = "There is no help for this window.";
  } else if (!view.panelInLibrary) {
    text = "Help panel " + std::to_string(*view.panel) + " is missing from the help library.";
  } else {
    heading = view.panelTitle;
    text = view.panelText;
  }
  if (!heading.empty()) {
    GtkWidget* h = gtk_label_new(nullptr);
    // The heading is escaped as it goes in, so an ampersand or a "<" in it shows as text instead
    // of breaking the markup. The string is allocated by GLib and freed with g_free.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", Utf8(heading).c_str());
    gtk_label_set_markup(GTK_LABEL(h), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(h), 0);
    gtk_box_pack_start(GTK_BOX(content_), h, FALSE, FALSE, 0);
  }
  // The text as a wrapped label, whose height for a width the toolkit knows before it is
  // drawn (so the window can be as tall as the panel), in a scrolled window whose bar is
  // always drawn when the panel is longer (not the toolkit's overlay bar, which shows only
  // under the pointer and leaves a cut line looking like the end).
  GtkWidget* body = gtk_label_new(Utf8(text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
  gtk_label_set_xalign(GTK_LABEL(body), 0);
  gtk_label_set_yalign(GTK_LABEL(body), 0);
  // A label would otherwise ask for a width that grows with its text. With one character as the
  // limit, the request of 520 decides, and the height measured in ShowBeside is the one for that
  // width.
  gtk_label_set_max_width_chars(GTK_LABEL(body), 1);  // wrapped at its width request
  gtk_widget_set_size_request(body, kHelpTextWidth, -1);
  gtk_widget_set_margin_start(body, 4);
  gtk_widget_set_margin_end(body, 4);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  scrolled_ = scrolled;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 48);
  // The area follows the text's height between the two limits: a text 200 high gets 200, a single
  // short line gets 48, and a text 900 high gets 420 and a scroll bar.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), kHelpTextHeight);
  gtk_container_add(GTK_CONTAINER(scrolled), body);
  gtk_box_pack_start(GTK_BOX(content_), scrolled, TRUE, TRUE, 0);
  GtkWidget* buttons = ButtonRow();
  GtkWidget* close = Button("_Close");
  gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content_), buttons, FALSE, FALSE, 0);
  gtk_window_set_focus(GTK_WINDOW(Window()), close);
  // A window group of its own: a modal dialog's hold on the program's input does not
  // reach it, so its Close button and scroll bar work beside a modal dialog.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(Window()));
  // The window keeps the group alive from here on.
  g_object_unref(group);
  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* help = static_cast<HelpWindow*>(self);
                     if (help->closed_)
                       help->closed_();
                   }),
                   this);
  // Enter closes the panel wherever the focus is.
  OnClose(
      [this] {
        // closed_ is read when the window closes, not when the handler is connected, so a callback
        // set later through SetClosed is the one that runs.
        if (closed_)
          closed_();
      },
      {GDK_KEY_Return, GDK_KEY_KP_Enter});
}

void HelpWindow::ShowBeside(GtkWidget* owner, std::function<void()> drawn) {
  frame_.SetOwner(owner);
  // The window's natural size (frame included) with the whole panel in view.
  GtkWidget* whole = gtk_bin_get_child(GTK_BIN(Window()));
  // Hidden widgets count for nothing in a size request, so the content has to be made visible
  // before it is measured. The window itself is not shown yet.
  gtk_widget_show_all(whole);
  GtkRequisition size;
  gtk_widget_get_preferred_size(whole, nullptr, &size);
  // The frame's widths are subtracted here because PlaceBeside takes them as an argument of their
  // own.
  const FrameWidths w = frame_.Widths();
  const int wantedWidth = size.width - w.left - w.right;
  const int wantedHeight = size.height - w.top - w.bottom;
  int realWidth = 0;
  int realHeight = 0;
  // A place beside the owner is looked for on the real screen, not within the machine's screen
  // size given to the constructor.
  RealScreen(realWidth, realHeight);
  const Rect place = PlaceBeside(WindowBounds(owner), wantedWidth, wantedHeight, 320, 150,
                                 realWidth, realHeight, w);
  // Less room than the panel wants: the text's part gets smaller, the rest stays.
  if (place.height < wantedHeight) {
    // If a panel whose text fills the 420 wants 560 in height and gets 500, the 60 missing come
    // off the text: 420 - 60 = 360. The floor of 48 equals the minimum height set in the
    // constructor, because GTK does not accept a maximum below the minimum.
    gtk_scrolled_window_set_max_content_height(
        GTK_SCROLLED_WINDOW(scrolled_),
        std::max(48, kHelpTextHeight - (wantedHeight - place.height)));
  }
  if (place.width < wantedWidth) {
    gtk_scrolled_window_set_min_content_width(
        GTK_SCROLLED_WINDOW(scrolled_),
        std::max(120, kHelpTextWidth - (wantedWidth - place.width)));
  }
  // Only the position is handed over, not a size, so the limits above have to be set before this
  // call.
  frame_.ShowAt(Point{place.x, place.y}, false, false, std::move(drawn));
}

// Only meaningful once the window has been laid out, which is why the front end asks from its
// callback after drawing. The leading space lets the fields follow others on the same line, as in
// " fits=0 scrollbar=1".
std::string HelpWindow::ReportFields() const {
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  // The upper bound is the height of the whole text and the page size the part in view: 600
  // against 420 does not fit. The half pixel absorbs rounding.
  const bool fits = gtk_adjustment_get_upper(v) <= gtk_adjustment_get_page_size(v) + 0.5;
  GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled_));
  const bool barShown = bar && gtk_widget_get_mapped(bar) &&
                        !gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled_));
  return std::string(" fits=") + (fits ? "1" : "0") + " scrollbar=" + (barShown ? "1" : "0");
}

// ---- Choices ---------------------------------------------------------------------------------

ChoiceWindow::ChoiceWindow(const ChoiceView& view, int machineWidth, int machineHeight,
                           std::function<void(std::optional<size_t>)> done)
    : PopupWindow(Utf8(view.title), machineWidth, machineHeight), done_(std::move(done)) {
  const char* what = view.kind == "mode"      ? "Choose the display _mode to install:"
                     : view.kind == "adapter" ? "Choose the display _adapter:"
                                              : "Choose the _monitor:";
  // The terminal's lines: a mode list in columns (the size heading each run of one size),
  // the usual choice marked; in a fixed-width font, so that the columns stand.
  std::vector<std::string> shown;
  // An answer is a row number in this list, so the order of these lines is the order of the
  // answers.
  for (const std::string& line : term::ChoiceLines(view.kind, view.items, view.recommended))
    shown.push_back(Utf8(line));
  list_ = List(what, content_, view.kind == "mode" ? 460 : 420, 260);
  if (view.kind == "mode")
    gtk_style_context_add_class(gtk_widget_get_style_context(list_), "tv-columns");
  Fill(list_, shown, view.FirstCursor());
  GtkWidget* ok = nullptr;
  GtkWidget* cancel = nullptr;
  OkCancel(content_, ok, cancel);
  // With the focus on the list, the arrow keys move between the items at once.
  gtk_window_set_focus(GTK_WINDOW(Window()), list_);
  g_signal_connect(ok, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* choice = static_cast<ChoiceWindow*>(self);
                     // OK on a list without a cursor gives no index, the same answer as Cancel.
                     choice->Answer(CursorIndex(choice->list_));
                   }),
                   this);
  g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<ChoiceWindow*>(self)->Answer(std::nullopt);
                   }),
                   this);
  // Enter or a double click on an item takes it.
  g_signal_connect(
      list_, "row-activated",
      G_CALLBACK(+[](GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
        // The path belongs to the signal and is not freed here, unlike the one in CursorIndex.
        static_cast<ChoiceWindow*>(self)->Answer(
            static_cast<size_t>(gtk_tree_path_get_indices(path)[0]));
      }),
      this);
  OnClose([this] { Answer(std::nullopt); });
}

// No index means that nothing was chosen. The window is not closed here: the thread waiting in
// RunChoice wakes up with the answer and has the window destroyed.
void ChoiceWindow::Answer(std::optional<size_t> index) {
  if (done_)
    done_(index);
}

// ---- The open-file dialog ------------------------------------------------------------------

FileDialogWindow::FileDialogWindow(const FileDialogView& view, std::unique_ptr<Browser> browser,
                                   int machineWidth, int machineHeight,
                                   std::function<void(std::optional<std::string>)> done)
    : PopupWindow(Utf8(view.title), machineWidth, machineHeight),
      browser_(std::move(browser)),
      done_(std::move(done)) {
  GtkWidget* nameRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* nameLabel = gtk_label_new_with_mnemonic("File _name:");
  name_ = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(name_), 48);
  gtk_label_set_mnemonic_widget(GTK_LABEL(nameLabel), name_);
  gtk_box_pack_start(GTK_BOX(nameRow), nameLabel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(nameRow), name_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content_), nameRow, FALSE, FALSE, 0);
  // This label and message_ start empty; Refill gives them their text.
  directory_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(directory_), 0);
  gtk_box_pack_start(GTK_BOX(content_), directory_, FALSE, FALSE, 0);

  GtkWidget* lists = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  drives_ = List("_Drives", lists, 90, 200);
  directories_ = List("D_irectories", lists, 170, 200);
  files_ = List("_Files", lists, 200, 200);
  gtk_box_pack_start(GTK_BOX(content_), lists, TRUE, TRUE, 0);
  message_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(message_), 0);
  gtk_box_pack_start(GTK_BOX(content_), message_, FALSE, FALSE, 0);

  GtkWidget* ok = nullptr;
  GtkWidget* cancel = nullptr;
  OkCancel(content_, ok, cancel);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_window_set_default(GTK_WINDOW(Window()), ok);
  // Enter in the name field presses OK, the window's default button, and so ends in Submit like a
  // click does.
  gtk_entry_set_activates_default(GTK_ENTRY(name_), TRUE);

  g_signal_connect(ok, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* d = static_cast<FileDialogWindow*>(self);
                     // The entry owns the returned text. Passing it as a std::string makes a copy,
                     // which matters because Submit may put a new text into the same entry.
                     d->Submit(gtk_entry_get_text(GTK_ENTRY(d->name_)));
                   }),
                   this);
  g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<FileDialogWindow*>(self)->Answer(std::nullopt);
                   }),
                   this);
  // Enter (or a double click) opens a drive or directory, or takes the file.
  auto activated = +[](GtkTreeView* tree, GtkTreePath*, GtkTreeViewColumn*, gpointer self) {
    auto* d = static_cast<FileDialogWindow*>(self);
    // A copy of the row's text, which stays valid when Refill clears the rows further down.
    const std::string item = Selected(GTK_WIDGET(tree));
    if (item.empty())
      return;
    if (GTK_WIDGET(tree) == d->drives_) {
      // The row reads like "C:", so its first character is the drive letter.
      d->browser_->ChangeDrive(item[0]);
      d->Refill();
    } else if (GTK_WIDGET(tree) == d->directories_) {
      // The list shows a directory with a backslash after its name (UTIL\): the name
      // is what goes into the path.
      d->browser_->Enter(cp850::FromUtf8(DirectoryName(item)).value_or(""));
      d->Refill();
    } else {
      // A file from the list takes the same way as a typed name, with the same checks.
      d->Submit(item);
    }
  };
  for (GtkWidget* list : {drives_, directories_, files_})
    g_signal_connect(list, "row-activated", G_CALLBACK(activated), this);
  // Moving in the file list puts the file's name into the name field.
  g_signal_connect(files_, "cursor-changed", G_CALLBACK(+[](GtkTreeView* tree, gpointer self) {
                     auto* d = static_cast<FileDialogWindow*>(self);
                     const std::string item = Selected(GTK_WIDGET(tree));
                     // While Refill runs, cursor changes come from the code and not from the
                     // person; without this test they could overwrite the pattern or a name being
                     // typed.
                     if (!d->filling_ && !item.empty())
                       gtk_entry_set_text(GTK_ENTRY(d->name_), item.c_str());
                   }),
                   this);
  OnClose([this] { Answer(std::nullopt); });

  // The name field starts with the pattern. Refill leaves this field alone, so later changes of
  // drive or directory through the lists keep what stands in it.
  gtk_entry_set_text(GTK_ENTRY(name_), Utf8(browser_->Pattern()).c_str());
  Refill();
  // A drive without a disk: the focus starts on the drives, at the first one with a disk.
  if (!browser_->Problem().empty())
    gtk_window_set_focus(GTK_WINDOW(Window()), drives_);
  else
    gtk_window_set_focus(GTK_WINDOW(Window()), name_);
}

// A directory of the list as it is shown (UTIL\ or ..\) is its name; any other text
// (a drive's root C:\, a path typed) stays as it is.
std::string FileDialogWindow::DirectoryName(const std::string& text) {
  // The backslash is dropped only if it is the first separator and also the last character. In
  // "UTIL\" it is found at 4, which is size 5 less 1, so "UTIL" results. In "C:\" the colon is
  // found first, at 1, and the text stays whole. A lone backslash is kept by the size test.
  if (text.size() > 1 && text.back() == '\\' && text.find_first_of(":\\") == text.size() - 1)
    return text.substr(0, text.size() - 1);
  return text;
}

// The selected row's text, or an empty string when no row is selected, which the callers take as
// nothing to do.
std::string FileDialogWindow::Selected(GtkWidget* list) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
  if (!gtk_tree_selection_get_selected(selection, &model, &it))
    return "";
  gchar* text = nullptr;
  // The model hands out a newly allocated copy, or null for a cell without a value; g_free accepts
  // both.
  gtk_tree_model_get(model, &it, 0, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

// Brings the three lists and both labels in line with the browser. It has to run after each change
// of drive, directory or pattern, since the window does not notice such changes itself.
void FileDialogWindow::Refill() {
  filling_ = true;
  std::vector<std::string> drives;
  std::optional<size_t> at;
  std::optional<size_t> firstWithDisk;
  for (const FileDialogView::Drive& d : browser_->Drives()) {
    // The size before the push is the row this drive is about to get: with A: and C: listed and C:
    // current, at becomes 1.
    if (d.letter == browser_->Drive())
      at = drives.size();
    if (d.hasMedium && !firstWithDisk)
      firstWithDisk = drives.size();
    drives.push_back(std::string(1, d.letter) + ":");
  }
  // When the current directory cannot be shown, the cursor goes to the first drive with a disk in
  // it, so that Enter leads somewhere useful. If there is none, no cursor is set.
  Fill(drives_, drives, browser_->Problem().empty() ? at : firstWithDisk);
  std::vector<std::string> dirs;
  for (const std::string& d : browser_->Directories())
    dirs.push_back(Utf8(d) + "\\");
  Fill(directories_, dirs, std::nullopt);
  std::vector<std::string> files;
  for (const std::string& f : browser_->Files())
    files.push_back(Utf8(f));
  Fill(files_, files, std::nullopt);
  gtk_label_set_text(GTK_LABEL(directory_), ("Directory: " + Utf8(browser_->Directory())).c_str());
  // This also wipes the message of an earlier refused name once there is no problem to show.
  gtk_label_set_text(GTK_LABEL(message_), Utf8(browser_->Problem()).c_str());
  // Cleared only after the last Fill, so that "cursor-changed" stays ignored for the whole refill.
  filling_ = false;
}

// Takes a typed name or a row of the file list. Either it answers with a full file name, or it
// shows why the text was refused, or it shows a changed listing; in the last two cases the dialog
// stays open.
void FileDialogWindow::Submit(const std::string& typedUtf8) {
  const std::string typed = DirectoryName(typedUtf8);
  // Nothing comes back when a character has no place in code page 850; such a text never reaches
  // the browser.
  const std::optional<std::string> cp = cp850::FromUtf8(typed);
  if (!cp) {
    gtk_label_set_text(GTK_LABEL(message_), "The name holds a character DOS cannot name.");
    return;
  }
  std::string why;
  if (std::optional<std::string> file = browser_->Submit(*cp, why)) {
    Answer(*file);
    return;
  }
  if (!why.empty()) {
    gdk_display_beep(gdk_display_get_default());
    gtk_label_set_text(GTK_LABEL(message_), Utf8(why).c_str());
    return;
  }
  // No file and no complaint means that the text was a pattern, drive or directory and the browser
  // has moved there. The field goes back to the pattern in force, ready for the next name.
  gtk_entry_set_text(GTK_ENTRY(name_), Utf8(browser_->Pattern()).c_str());
  Refill();
}

// An empty answer means the dialog was cancelled. As with the other windows, RunFileDialog
// destroys this one after it has received the answer.
void FileDialogWindow::Answer(std::optional<std::string> file) {
  if (done_)
    done_(std::move(file));
}

}  // namespace talven::ui::gui
