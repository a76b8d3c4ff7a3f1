/*
 * Draws windows, buttons, entry fields and whole dialogs into the cells of a Screen. DrawDialog
 * draws the frame, limits drawing to the client area, and then paints the visible controls in the
 * view's order, so a later one covers an earlier one where they overlap. DrawButton and DrawEntry
 * return the cell where the cursor belongs, and DrawDialog keeps that of the focused control and
 * places it at the end. The editing state in edits lasts from one drawing to the next.
 */
#include "system/ui/terminal/painter.h"

#include <algorithm>

#include "system/ui/terminal/text.h"

namespace talven::ui::term {

namespace {

using res::ControlKind;

int Width(std::string_view s) {
  return static_cast<int>(s.size());
}

}  // namespace

void DrawWindow(Screen& screen, const CellRect& rect, std::string_view title, Paint body,
                Paint titlePaint, bool active) {
  // The fill covers the border cells too, so the frame has to come after it.
  screen.Fill(rect, body);
  screen.Frame(rect, body);
  if (title.empty() || rect.cols < 6)
    return;
  // " Title " in the top line, cut to the frame when the window is narrow.
  std::string shown = " " + std::string(title) + " ";
  // The corners stay free: in a window 10 columns wide, " Settings " is cut to the 8 characters "
  // Setting".
  if (Width(shown) > rect.cols - 2)
    shown = shown.substr(0, static_cast<size_t>(rect.cols - 2));
  const int col = rect.col + (rect.cols - Width(shown)) / 2;
  screen.Put(rect.row, col, shown, active ? titlePaint : body);
}

std::pair<int, int> DrawButton(Screen& screen, int row, int col, int width,
                               std::string_view markedText, bool isDefault, bool focused,
                               bool enabled, Paint body) {
  const Label label = ParseLabel(markedText);
  // The label gets at least a bracket and a blank on each side, even if the button grows past its
  // width: "OK" in 4 columns takes 6, with the label 2 cells in.
  const int w = std::max(width, Width(label.text) + 4);
  // Disabled goes before focused, so a disabled button is never painted as having the focus.
  const Paint paint = !enabled ? Paint::Disabled : focused ? Paint::Focus : body;
  CellRect cells{row, col, 1, w};
  screen.Fill(cells, paint);
  screen.PutChar(row, col, isDefault ? '<' : '[', paint);
  screen.PutChar(row, col + w - 1, isDefault ? '>' : ']', paint);
  const int labelCol = col + (w - Width(label.text)) / 2;
  screen.PutLabel(row, labelCol, label, paint);
  return {row, labelCol};
}

std::pair<int, int> DrawEntry(Screen& screen, int row, int col, int width, EditLine& edit,
                              bool margin, bool focused, bool enabled, bool unreadable) {
  const int w = std::max(1, width);
  // Scroll comes before any use of the text or cursor. It keeps first within the text, which
  // substr needs, and not beyond the cursor, so the unsigned subtraction at the end cannot wrap.
  const EditLine::View v = edit.Scroll(w);
  const Paint paint = enabled ? Paint::Entry : Paint::Disabled;
  screen.Fill(CellRect{row, col, 1, w}, paint);
  std::string shown = edit.Text().substr(v.first, static_cast<size_t>(w));
  // Only the copy to be shown is masked, one star for each visible character; the edited text
  // stays as it is.
  if (unreadable)
    shown.assign(shown.size(), '*');
  // Selected text (typing replaces it) stands out from the field.
  screen.Put(row, col, shown, edit.Selected() && focused ? Paint::Focus : paint);
  // The margin holds the field's ends; an arrow where text is scrolled out of view.
  if (margin) {
    // The two marks lie outside the field's width, at col - 1 and col + w, so the margin takes a
    // cell more on each side.
    screen.PutChar(row, col - 1, v.moreLeft ? '<' : '[', focused ? Paint::Focus : Paint::Window);
    screen.PutChar(row, col + w, v.moreRight ? '>' : ']', focused ? Paint::Focus : Paint::Window);
  }
  return {row, col + static_cast<int>(edit.Cursor() - v.first)};
}

void DrawDialog(Screen& screen, const DialogView& view, const DialogPlacement& placement,
                std::map<TvWindow, EditLine>& edits, bool active) {
  DrawWindow(screen, placement.frame, view.title, Paint::Window, Paint::Title, active);
  const CellRect& client = placement.client;
  const int clientHeight = view.pos.height;
  // Stays empty when no focused control sets it, and is passed on like that.
  std::optional<std::pair<int, int>> cursor;
  // Set only after the window is drawn, because the frame lies outside the client area.
  screen.SetClip(client);
  for (const ControlView& c : view.controls) {
    if (!c.visible)
      continue;
    const ControlCells cells = PlaceControl(c.pos, clientHeight);
    const int row = client.row + cells.line;
    const int col = client.col + cells.box.col;
    const bool focused = active && c.handle == view.focus;
    const Paint body = c.enabled ? Paint::Window : Paint::Disabled;
    switch (c.kind) {
      case ControlKind::Static: {
        const Label label = ParseLabel(c.text);
        const uint32_t align = c.style & (res::kTextCenter | res::kTextRight);
        // A text is never cut to its box: one that is longer runs on to the frame.
        if ((c.style & res::kTextWordBreak) && cells.box.rows > 1 &&
            Width(label.text) > cells.box.cols) {
          // Wrapped text starts at the top row of the box, not at the middle row used for single
          // lines. Lines beyond the box's height are dropped: of 3 lines in a box of 2 rows, the
          // first 2 are shown.
          const std::vector<std::string> lines = WrapText(label.text, cells.box.cols);
          for (size_t i = 0; i < lines.size() && static_cast<int>(i) < cells.box.rows; ++i)
            screen.Put(client.row + cells.box.row + static_cast<int>(i), col, lines[i], body);
          break;
        }
        int at = col;
        // For 7 characters in 20 columns, spare is 13: centred text moves 6 cells, right-aligned
        // text 13. With no room to spare, the text starts at the left edge whatever its alignment.
        const int spare = cells.box.cols - Width(label.text);
        if (spare > 0 && align == res::kTextCenter)
          at += spare / 2;
        else if (spare > 0 && align == res::kTextRight)
          at += spare;
        screen.PutLabel(row, at, label, body);
        break;
      }
      case ControlKind::GroupBox: {
        const CellRect box{client.row + cells.box.row, col, cells.box.rows, cells.box.cols};
        screen.Frame(box, body);
        const Label label = ParseLabel(c.text);
        if (!label.text.empty()) {
          // The blanks before and after the label break the border line; PutLabel's result says
          // where the second one goes.
          screen.PutChar(box.row, box.col + 1, ' ', body);
          const int end = screen.PutLabel(box.row, box.col + 2, label, body);
          screen.PutChar(box.row, end, ' ', body);
        }
        break;
      }
      case ControlKind::EntryField: {
        // The first drawing of a field creates its state here. Sync must come before DrawEntry,
        // which shows the text held in edit, not c.text.
        EditLine& edit = edits[c.handle];
        edit.Sync(c.text, c.textLimit);
        const auto at =
            DrawEntry(screen, row, col, cells.box.cols, edit, (c.style & res::kEntryMargin) != 0,
                      focused, c.enabled, (c.style & res::kEntryUnreadable) != 0);
        if (focused)
          cursor = at;
        break;
      }
      case ControlKind::PushButton: {
        const auto at =
            DrawButton(screen, row, col, cells.box.cols, c.text,
                       (c.style & res::kButtonDefault) != 0, focused, c.enabled, Paint::Window);
        if (focused)
          cursor = at;
        break;
      }
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        const bool radio = c.kind == ControlKind::RadioButton;
        const char mark = c.checked ? (radio ? '*' : 'X') : ' ';
        screen.PutChar(row, col, radio ? '(' : '[', body);
        screen.PutChar(row, col + 1, mark, body);
        screen.PutChar(row, col + 2, radio ? ')' : ']', body);
        // The mark takes three cells and a blank follows, hence col + 4. The focus colours only
        // the label, while the cursor stands on the mark between the brackets.
        screen.PutLabel(row, col + 4, ParseLabel(c.text), focused ? Paint::Focus : body);
        if (focused)
          cursor = std::make_pair(row, col + 1);
        break;
      }
    }
  }
  screen.ResetClip();
  // A dialog that is not active leaves the cursor alone, so drawing it does not take the cursor
  // away from the active window.
  if (active)
    screen.PlaceCursor(cursor);
}

}  // namespace talven::ui::term
