#include "system/gui/dialog_window.h"

#include <algorithm>

#include "system/gui/keys.h"
#include "system/ui/codepage.h"
#include "system/ui/terminal/text.h"

namespace talven::ui::gui {

namespace {

using res::ControlKind;

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static:
      return "static";
    case ControlKind::GroupBox:
      return "groupbox";
    case ControlKind::EntryField:
      return "entry";
    case ControlKind::PushButton:
      return "button";
    case ControlKind::RadioButton:
      return "radio";
    case ControlKind::CheckBox:
      return "checkbox";
  }
  return "?";
}

std::string Utf8(const std::string& cp850) {
  return cp850::ToUtf8(cp850);
}

// The command id of a dialog's Cancel button: the close command (Esc) gives it.
constexpr uint16_t kCancelId = 2;

// Between a dialog's window and its status lines' window below it.
constexpr int kStatusGap = 4;

// The text of a label or entry as the toolkit holds it, in code page 850.
std::string Cp850Of(const char* utf8) {
  // A null pointer and a text for which FromUtf8 gives no value both end as the empty string.
  return cp850::FromUtf8(utf8 ? utf8 : "").value_or("");
}

}  // namespace

DialogWindow::DialogWindow(const DialogView& view, int machineWidth, int machineHeight,
                           DialogEventSink sink)
    : view_(view),
      machineWidth_(machineWidth),
      machineHeight_(machineHeight),
      sink_(std::move(sink)),
      frame_(Utf8(view.title), (view.frameFlags & res::kFrameTitleBar) != 0) {
  client_ = gtk_fixed_new();
  gtk_widget_set_size_request(client_, view.pos.width, view.pos.height);
  frame_.SetContent(client_);

  GtkWidget* radioNone = nullptr;
  controls_.reserve(view.controls.size());
  for (const ControlView& c : view.controls) {
    controls_.push_back(Control{c, nullptr, nullptr});
    Build(controls_.back(), radioNone);
  }
  NameForAccessibility();
  GtkWidget* window = frame_.Window();
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
}

DialogWindow::~DialogWindow() {
  for (GtkWidget* w : hidden_)
    g_object_unref(w);
  if (status_) {
    g_signal_handlers_disconnect_by_data(status_, this);
    gtk_widget_destroy(status_);
  }
}

void DialogWindow::SetOwnStatus(const std::string& line) {
  ownStatus_ = line;
  SetStatus(statusLines_);
}

void DialogWindow::SetStatus(const std::vector<std::string>& lines) {
  statusLines_ = lines;
  std::string text;
  for (const std::string& line : lines)
    text += (text.empty() ? "" : "\n") + Utf8(line);
  if (!ownStatus_.empty())
    text += (text.empty() ? "" : "\n") + ownStatus_;
  if (text.empty()) {
    if (status_)
      gtk_widget_hide(status_);
    StatusMayHaveResized();
    return;
  }
  if (!status_) {
    // A window of its own that takes no focus and that no window manager decorates or
    // moves: a strip under the dialog, as wide as the dialog's frame.
    status_ = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_style_context_add_class(gtk_widget_get_style_context(status_), "tv-status");
    gtk_window_set_accept_focus(GTK_WINDOW(status_), FALSE);
    statusLabel_ = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(statusLabel_), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(statusLabel_), TRUE);
    const int width = view_.pos.width + 2 * Frame::kBorder;
    gtk_widget_set_size_request(statusLabel_, width - 12, -1);
    gtk_container_set_border_width(GTK_CONTAINER(status_), 4);
    gtk_container_add(GTK_CONTAINER(status_), statusLabel_);
    g_signal_connect(frame_.Window(), "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(status_, "size-allocate", G_CALLBACK(OnStatusAllocated), this);
  }
  gtk_label_set_text(GTK_LABEL(statusLabel_), text.c_str());
  PlaceStatus();
  gtk_widget_show_all(status_);
}

void DialogWindow::PlaceStatus() {
  if (!status_)
    return;
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(frame_.Window()), &x, &y);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(frame_.Window()), &width, &height);
  gtk_window_move(GTK_WINDOW(status_), x, y + height + kStatusGap);
}

int DialogWindow::StatusRoom() const {
  if (!status_ || !gtk_widget_get_visible(status_))
    return 0;
  // Its height as the toolkit laid it out; before its first layout, the height its lines
  // ask for at its width.
  int height = gtk_widget_get_allocated_height(status_);
  if (!gtk_widget_get_realized(status_) || height <= 1) {
    int width = 0;
    gtk_widget_get_size_request(statusLabel_, &width, nullptr);
    const int border = 2 * static_cast<int>(gtk_container_get_border_width(GTK_CONTAINER(status_)));
    gtk_widget_get_preferred_height_for_width(status_, width + border, nullptr, &height);
  }
  return kStatusGap + height;
}

void DialogWindow::StatusMayHaveResized() {
  const int room = StatusRoom();
  if (room == statusRoom_)
    return;
  statusRoom_ = room;
  if (statusResized_)
    statusResized_();
}

gboolean DialogWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<DialogWindow*>(data)->PlaceStatus();
  return FALSE;
}

void DialogWindow::OnStatusAllocated(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<DialogWindow*>(data)->StatusMayHaveResized();
}

// Creates the widget for one control, connects its handlers and places it in client_. radioNone is
// both read and written: a group style clears it, and the next radio button then makes a new one.
void DialogWindow::Build(Control& c, GtkWidget*& radioNone) {
  const ControlView& v = c.view;
  if (v.style & res::kStyleGroup)
    radioNone = nullptr;  // a new group: its radio buttons are a group of their own
  GtkWidget* w = nullptr;
  switch (v.kind) {
    case ControlKind::Static: {
      w = gtk_label_new(nullptr);
      gtk_label_set_text_with_mnemonic(GTK_LABEL(w), MnemonicLabel(v.text).c_str());
      // Right wins when both the right and the center bits are set; with neither, the text starts
      // at the left. The vertical choice below works the same way, with top as the fallback.
      gtk_label_set_xalign(GTK_LABEL(w), (v.style & res::kTextRight)    ? 1.0f
                                         : (v.style & res::kTextCenter) ? 0.5f
                                                                        : 0.0f);
      gtk_label_set_yalign(GTK_LABEL(w), (v.style & res::kTextBottom)    ? 1.0f
                                         : (v.style & res::kTextVCenter) ? 0.5f
                                                                         : 0.0f);
      if (v.style & res::kTextWordBreak) {
        // Wrapped within the template's width: the label asks for no more than it.
        gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
        // Counts 7 pixels to a character: a width of 150 gives 21 characters, and a width of 5
        // gives 0, which is raised to 1.
        gtk_label_set_max_width_chars(GTK_LABEL(w), std::max(1, v.pos.width / 7));
      }
      break;
    }
    case ControlKind::GroupBox:
      w = gtk_frame_new(nullptr);
      if (!v.text.empty())
        gtk_frame_set_label(GTK_FRAME(w), Utf8(term::ParseLabel(v.text).text).c_str());
      break;
    case ControlKind::EntryField:
      w = gtk_entry_new();
      gtk_entry_set_has_frame(GTK_ENTRY(w), (v.style & res::kEntryMargin) != 0);
      gtk_entry_set_width_chars(GTK_ENTRY(w), 1);  // as wide as the template, no wider
      gtk_entry_set_visibility(GTK_ENTRY(w), (v.style & res::kEntryUnreadable) == 0);
      gtk_entry_set_alignment(GTK_ENTRY(w), (v.style & res::kEntryRight)    ? 1.0f
                                            : (v.style & res::kEntryCenter) ? 0.5f
                                                                            : 0.0f);
      // An entry has no click signal, so the pointer press is what tells the engine that the focus
      // should move here.
      g_signal_connect(w, "button-press-event", G_CALLBACK(OnEntryPress), this);
      break;
    case ControlKind::PushButton:
      w = gtk_button_new_with_mnemonic(MnemonicLabel(v.text).c_str());
      if (v.style & res::kButtonDefault)
        gtk_style_context_add_class(gtk_widget_get_style_context(w), "tv-default");
      gtk_widget_set_focus_on_click(w, (v.style & res::kButtonNoPointerFocus) == 0);
      g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), this);
      break;
    case ControlKind::RadioButton:
      if (!radioNone) {
        // A toolkit radio group always has one member set; the templates' groups start
        // with none set, which this hidden member stands for.
        radioNone = gtk_radio_button_new(nullptr);
        // A new widget starts with a floating reference; sinking it makes this object the owner
        // until the destructor.
        g_object_ref_sink(radioNone);
        hidden_.push_back(radioNone);
      }
      w = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(radioNone),
                                                         MnemonicLabel(v.text).c_str());
      // Buttons with the same none pointer form one group; Sync relies on this to find a group's
      // members.
      c.none = radioNone;
      g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), this);
      break;
    case ControlKind::CheckBox:
      w = gtk_check_button_new_with_mnemonic(MnemonicLabel(v.text).c_str());
      g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), this);
      break;
  }
  c.widget = w;
  // The request is a minimum: a widget whose content needs more room can come out larger, and
  // Layout reports the size it really got.
  gtk_widget_set_size_request(w, v.pos.width, v.pos.height);
  // Template y counts from the dialog's bottom edge to the control's; the toolkit counts
  // from the top edge down.
  gtk_fixed_put(GTK_FIXED(client_), w, v.pos.x, view_.pos.height - v.pos.y - v.pos.height);
  // Keeps a show-all on a parent from revealing a control that the view has hidden.
  gtk_widget_set_no_show_all(w, TRUE);
  gtk_widget_set_visible(w, v.visible);
  gtk_widget_set_sensitive(w, v.enabled);
}

// A template draws a paragraph as one static text per line, and keeps blank lines as
// empty static texts. Read out that way, a dialog is fragments and empty labels: here the
// first line of each paragraph carries the whole paragraph's text, and the other lines
// and the blank ones are marked as nothing of their own (redundant objects, which
// assistive technologies pass over). An entry field is named by the text before it (its
// group box's caption, or a static text), the default button has the toolkit's default
// state, and the buttons that Esc and F1 press say so.
void DialogWindow::NameForAccessibility() {
  auto textOf = [](const ControlView& v) { return Utf8(term::ParseLabel(v.text).text); };
  Control* paragraph = nullptr;  // the first line of the paragraph going on
  std::string joined;
  const ControlView* previous = nullptr;
  GtkWidget* lastLabel = nullptr;  // the last static text or group box with a text
  std::string lastLabelText;
  for (Control& c : controls_) {
    const ControlView& v = c.view;
    AtkObject* a = gtk_widget_get_accessible(c.widget);
    switch (v.kind) {
      case ControlKind::Static: {
        const std::string text = textOf(v);
        const bool continues = paragraph && previous && previous->kind == ControlKind::Static &&
                               !text.empty() && previous->pos.x == v.pos.x &&
                               previous->pos.y == v.pos.y + v.pos.height;
        if (continues) {
          joined += " " + text;
          atk_object_set_name(gtk_widget_get_accessible(paragraph->widget), joined.c_str());
          atk_object_set_role(a, ATK_ROLE_REDUNDANT_OBJECT);
        } else if (text.empty()) {
          paragraph = nullptr;
          atk_object_set_role(a, ATK_ROLE_REDUNDANT_OBJECT);
        } else {
          paragraph = &c;
          joined = text;
          atk_object_set_name(a, joined.c_str());
        }
        if (!text.empty()) {
          lastLabel = c.widget;
          lastLabelText = joined;
        }
        break;
      }
      case ControlKind::GroupBox:
        paragraph = nullptr;
        if (!v.text.empty()) {
          lastLabel = c.widget;
          lastLabelText = textOf(v);
        }
        break;
      case ControlKind::EntryField:
        paragraph = nullptr;
        if (lastLabel) {
          atk_object_set_name(a, lastLabelText.c_str());
          atk_object_add_relationship(a, ATK_RELATION_LABELLED_BY,
                                      gtk_widget_get_accessible(lastLabel));
          atk_object_add_relationship(gtk_widget_get_accessible(lastLabel), ATK_RELATION_LABEL_FOR,
                                      a);
        }
        break;
      case ControlKind::PushButton:
        paragraph = nullptr;
        if (v.style & res::kButtonDefault) {
          gtk_widget_set_can_default(c.widget, TRUE);
          gtk_window_set_default(GTK_WINDOW(frame_.Window()), c.widget);
        }
        if (v.id == kCancelId)
          atk_object_set_description(a, "Esc");
        else if (v.style & res::kButtonHelp)
          atk_object_set_description(a, "F1");
        break;
      default:
        paragraph = nullptr;
        break;
    }
    previous = &v;
  }
}

void DialogWindow::Show(std::function<void()> drawn, bool takeFocus) {
  gtk_widget_show(client_);
  frame_.ShowPlaced(view_.pos, machineWidth_, machineHeight_, false, std::move(drawn), takeFocus);
}

// Matches controls to the new view by index, so the view must list them in the same order as the
// one given to the constructor. Labels are written only when their text differs from the stored
// view; visibility and sensitivity are set each time.
void DialogWindow::Sync(const DialogView& view, const std::map<TvWindow, term::EditLine>& edits) {
  // Setting a toggle button from code also emits "clicked"; while this flag is up, OnClicked drops
  // those signals instead of sending them to the engine as presses.
  syncing_ = true;
  if (view.title != view_.title)
    frame_.SetTitle(Utf8(view.title));
  for (size_t i = 0; i < controls_.size() && i < view.controls.size(); ++i) {
    Control& c = controls_[i];
    const ControlView& v = view.controls[i];
    GtkWidget* w = c.widget;
    gtk_widget_set_visible(w, v.visible);
    gtk_widget_set_sensitive(w, v.enabled);
    switch (v.kind) {
      case ControlKind::Static:
        if (v.text != c.view.text)
          gtk_label_set_text_with_mnemonic(GTK_LABEL(w), MnemonicLabel(v.text).c_str());
        break;
      case ControlKind::GroupBox:
        if (v.text != c.view.text)
          gtk_frame_set_label(GTK_FRAME(w), Utf8(term::ParseLabel(v.text).text).c_str());
        break;
      case ControlKind::PushButton:
        if (v.text != c.view.text)
          gtk_button_set_label(GTK_BUTTON(w), MnemonicLabel(v.text).c_str());
        break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox:
        if (v.text != c.view.text)
          gtk_button_set_label(GTK_BUTTON(w), MnemonicLabel(v.text).c_str());
        // A radio button is only ever switched on here, which switches off the others of its
        // group. The toolkit does not let the active member be switched off by itself, so a group
        // with nothing checked is dealt with after the loop.
        if (v.kind == ControlKind::CheckBox || v.checked)
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), v.checked);
        break;
      case ControlKind::EntryField: {
        // A line being edited takes precedence over the text in the view.
        auto edit = edits.find(v.handle);
        const std::string text = edit != edits.end() ? edit->second.Text() : v.text;
        // Compared in code page 850 and written only on a difference, since setting the text again
        // would reset the cursor and selection.
        if (Cp850Of(gtk_entry_get_text(GTK_ENTRY(w))) != text)
          gtk_entry_set_text(GTK_ENTRY(w), Utf8(text).c_str());
        // A limit of 0 counts as none given and becomes 32767; 40 stays 40, and 50000 is cut to
        // 32767.
        gtk_entry_set_max_length(GTK_ENTRY(w), static_cast<gint>(std::min<uint32_t>(
                                                   v.textLimit ? v.textLimit : 32767, 32767)));
        gtk_editable_set_editable(GTK_EDITABLE(w), (v.style & res::kEntryReadOnly) == 0);
        if (edit != edits.end() && v.handle == view.focus) {
          // Each code page 850 byte is one character of the toolkit's text.
          const gint cursor = static_cast<gint>(edit->second.Cursor());
          // An end of -1 means the end of the text, so the whole entry is selected; otherwise a
          // region from the cursor to itself, such as 3 to 3, places the cursor and selects
          // nothing.
          if (edit->second.Selected())
            gtk_editable_select_region(GTK_EDITABLE(w), 0, -1);
          else
            gtk_editable_select_region(GTK_EDITABLE(w), cursor, cursor);
        }
        break;
      }
    }
    // The stored view is the base for the next comparison, and the radio check below already reads
    // the new checked state from it.
    c.view = v;
  }
  // A radio group with no member set shows its hidden member set.
  for (const Control& c : controls_) {
    // Controls other than radio buttons have no hidden member.
    if (!c.none)
      continue;
    const bool anySet = std::any_of(controls_.begin(), controls_.end(), [&](const Control& o) {
      return o.none == c.none && o.view.checked;
    });
    // Activating the hidden member switches off whichever visible button the toolkit still shows
    // as set, for instance after a click that the engine did not accept.
    if (!anySet)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.none), TRUE);
  }
  // The focus as the engine has it.
  GtkWidget* focus = nullptr;
  // A focused control that is hidden or disabled is passed over, and the window is then left with
  // no focus widget.
  for (const Control& c : controls_) {
    if (c.view.handle == view.focus && c.view.visible && c.view.enabled)
      focus = c.widget;
  }
  if (focus) {
    gtk_widget_set_can_focus(focus, TRUE);
    // Under GTK's default settings, grabbing the focus for an entry selects its whole text, so a
    // widget that already has the focus is left alone.
    if (!gtk_widget_has_focus(focus))
      gtk_widget_grab_focus(focus);
  } else {
    gtk_window_set_focus(GTK_WINDOW(frame_.Window()), nullptr);
  }
  // Replaced last, because the title comparison at the top needs the old view.
  view_ = view;
  syncing_ = false;
}

void DialogWindow::SetActive(bool active, bool takeFocus) {
  active_ = active;
  frame_.SetSensitive(active);
  if (active && takeFocus)
    Present(frame_.Window());
}

// Describes the dialog as text, one line for it and one per control, from the sizes the toolkit
// allocated; the figures therefore mean something only once the window has been laid out.
std::vector<std::string> DialogWindow::Layout() const {
  std::vector<std::string> lines;
  const Point origin = frame_.ClientOrigin();
  GtkAllocation client;
  gtk_widget_get_allocation(client_, &client);
  lines.push_back("dialog " + std::to_string(view_.id) + " left=" + std::to_string(origin.x) +
                  " top=" + std::to_string(origin.y) + " width=" + std::to_string(client.width) +
                  " height=" + std::to_string(client.height) + " title=\"" + Utf8(view_.title) +
                  "\"");
  for (size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = controls_[i];
    GtkAllocation a;
    gtk_widget_get_allocation(c.widget, &a);
    // The fixed container has no window of its own: its children's allocations are in
    // its parent's coordinates.
    const int x = a.x - client.x;
    const int top = a.y - client.y;
    // Turns y back into the template's count from the bottom edge: in a client 200 high, a control
    // with top 150 and height 20 gets y=30.
    lines.push_back("control dialog=" + std::to_string(view_.id) + " index=" + std::to_string(i) +
                    " id=" + std::to_string(c.view.id) + " kind=" + KindName(c.view.kind) + " x=" +
                    std::to_string(x) + " y=" + std::to_string(client.height - top - a.height) +
                    " width=" + std::to_string(a.width) + " height=" + std::to_string(a.height) +
                    " visible=" + (gtk_widget_get_visible(c.widget) ? "1" : "0"));
  }
  return lines;
}

// Returns null for a widget not in controls_, which includes the hidden radio members.
DialogWindow::Control* DialogWindow::ControlOf(GtkWidget* widget) {
  for (Control& c : controls_) {
    if (c.widget == widget)
      return &c;
  }
  return nullptr;
}

// Sends an input addressed to this dialog; OnKey builds its own event because it fills key instead
// of input.
void DialogWindow::Give(const DialogInput& input) {
  DialogEvent e;
  e.dialog = view_.handle;
  e.input = input;
  sink_(e);
}

// Every key goes to the dialog's keyboard rules, none to the toolkit's own: the engine
// decides what the focus, the default button and the mnemonics do, as on a terminal.
gboolean DialogWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<DialogWindow*>(data);
  if (!self->active_)
    return TRUE;  // a window above it takes the keys
  if (std::optional<term::Key> key = KeyOf(*event)) {
    DialogEvent e;
    e.dialog = self->view_.handle;
    e.key = *key;
    self->sink_(e);
  }
  // Keys for which KeyOf has no equivalent are swallowed too, so the toolkit never acts on them.
  return TRUE;
}

void DialogWindow::OnClicked(GtkButton* button, gpointer data) {
  auto* self = static_cast<DialogWindow*>(data);
  if (self->syncing_)
    return;
  Control* c = self->ControlOf(GTK_WIDGET(button));
  if (!c)
    return;
  // The toolkit has changed a radio button or check box already; the engine's state comes
  // back with the next view.
  self->Give(DialogInput{DialogInput::Kind::Press, c->view.id, {}});
}

gboolean DialogWindow::OnEntryPress(GtkWidget* widget, GdkEventButton*, gpointer data) {
  auto* self = static_cast<DialogWindow*>(data);
  if (Control* c = self->ControlOf(widget))
    self->Give(DialogInput{DialogInput::Kind::Focus, c->view.id, {}});
  // Lets the entry go on to handle the press itself.
  return FALSE;
}

// The window's close (a window manager's close button, Alt+F4): the close command.
gboolean DialogWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<DialogWindow*>(data)->Give(DialogInput{DialogInput::Kind::Close, 0, {}});
  // Stops the toolkit's default, which would destroy the window; it stays until the engine acts on
  // the close command.
  return TRUE;
}

}  // namespace talven::ui::gui
