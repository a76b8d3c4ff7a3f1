// Where the terminal front end puts a dialog and its controls: window positions are
// pixels on the machine's screen (one dialog unit is two pixels, y grows upwards from the
// lower-left corner), the terminal is a grid of character cells counted from its top-left
// corner (docs/terminal.md, "Layout").
//
// The scale is fixed: one column is 8 pixels (4 dialog units) and one row 16 pixels
// (8 dialog units). That is the largest cell that still gives every line of static text
// (8 units high, 8 units apart) a row of its own and fits the longest lines of the
// installation's dialogs (66 characters in 272 units) into their width; a 290 by 140 unit
// dialog then takes 73 by 18 cells, 75 by 20 with its frame, and fits an 80 by 24
// terminal. The machine screen (1024 by 768 pixels: 128 by 48 cells) is larger than most
// terminals, so it is not shown whole: its centre lies on the terminal's centre, a dialog
// keeps its distance from the screen's centre, and is then moved, if need be, until it
// lies wholly on the terminal. A dialog that the module centres on the screen is thus
// centred on the terminal.
#pragma once

#include <cstdint>

#include "platform/window_services.h"

namespace talven::ui::term {

inline constexpr int kPixelsPerColumn = 8;
inline constexpr int kPixelsPerRow = 16;

// A rectangle of cells: top row, left column, height and width.
struct CellRect {
  int row = 0;
  int col = 0;
  int rows = 0;
  int cols = 0;
  int Bottom() const { return row + rows; }  // one past the last row
  int Right() const { return col + cols; }   // one past the last column
};

// A dialog on the terminal: its frame (border and title line included) and its client
// area, the inside of the frame where the controls are.
struct DialogPlacement {
  CellRect frame;
  CellRect client;
  bool fits = false;  // the frame lies wholly on the terminal
};

// The cells a client area of width by height pixels takes (parts of a cell count whole).
int ColumnsFor(int pixels);
int RowsFor(int pixels);

// Where a window at pos (pixels on a screen of screenWidth by screenHeight) goes on a
// terminal of rows by cols cells, with a frame of one cell around its client area.
DialogPlacement PlaceDialog(const TvWindowPos& pos, int screenWidth, int screenHeight, int rows,
                            int cols);

// Where a window of rows by cols cells (its frame included) goes when it is centred on
// the terminal.
CellRect CentreOnTerminal(int windowRows, int windowCols, int rows, int cols);

// A control at pos (pixels from its dialog's lower-left corner) in a client area of
// clientHeight pixels: the cells from the top-left corner of the client area.
struct ControlCells {
  CellRect box;  // the rows and columns its rectangle covers
  int line = 0;  // the row of a one-line control's text (a button, a static text line)
};
ControlCells PlaceControl(const TvWindowPos& pos, int clientHeight);

}  // namespace talven::ui::term
