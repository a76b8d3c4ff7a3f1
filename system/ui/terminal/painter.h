// Drawing the terminal front end's windows: frames with titles, buttons, entry fields,
// and dialogs from their views (docs/terminal.md, "Layout").
#pragma once

#include <map>
#include <string_view>

#include "system/ui/frontend_interface.h"
#include "system/ui/terminal/edit_line.h"
#include "system/ui/terminal/layout.h"
#include "system/ui/terminal/screen.h"

namespace talven::ui::term {

// A window: rect filled with body, its outermost cells a frame, title centred in the top
// line (in titlePaint when the window is the active one).
void DrawWindow(Screen& screen, const CellRect& rect, std::string_view title, Paint body,
                Paint titlePaint, bool active);

// A push button of width cells at (row, col): "[ OK ]", "< OK >" for the default button
// (the one Enter presses when the focus is on no other push button), in the focus colour
// when it has the focus.
// Returns the cell of the label's first character (for the cursor).
std::pair<int, int> DrawButton(Screen& screen, int row, int col, int width,
                               std::string_view markedText, bool isDefault, bool focused,
                               bool enabled, Paint body);

// An entry field of width cells at (row, col) showing edit; returns the cursor's cell.
std::pair<int, int> DrawEntry(Screen& screen, int row, int col, int width, EditLine& edit,
                              bool margin, bool focused, bool enabled, bool unreadable);

// The dialog of view at placement. Entry fields show the editing state in edits (by the
// control's handle; a missing one is made from the text). active: the dialog that takes
// the keys (its focus shows, and the terminal's cursor goes to it).
void DrawDialog(Screen& screen, const DialogView& view, const DialogPlacement& placement,
                std::map<TvWindow, EditLine>& edits, bool active);

}  // namespace talven::ui::term
