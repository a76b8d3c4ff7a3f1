#include "system/ui/terminal/layout.h"

#include <algorithm>

namespace talven::ui::term {

namespace {

// Division that rounds towards minus infinity, so that a window partly off the screen's
// left or lower edge keeps its shape.
int FloorDiv(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int CeilDiv(int a, int b) {
  return -FloorDiv(-a, b);
}

// Nearest whole number of cells, halves away from zero.
int RoundDiv(int a, int b) {
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// The nearest whole number of cells, a half rounded down.
int NearestCell(int a, int b) {
  return FloorDiv(a + b / 2 - 1, b);
}

// The start of a span of length size on a line of length room, moved so that the span
// lies wholly on it; 0 when it is too long.
int Clamp(int start, int size, int room) {
  if (size >= room)
    return 0;
  return std::clamp(start, 0, room - size);
}

}  // namespace

int ColumnsFor(int pixels) {
  return std::max(0, CeilDiv(pixels, kPixelsPerColumn));
}

int RowsFor(int pixels) {
  return std::max(0, CeilDiv(pixels, kPixelsPerRow));
}

DialogPlacement PlaceDialog(const TvWindowPos& pos, int screenWidth, int screenHeight, int rows,
                            int cols) {
  DialogPlacement p;
  const int clientCols = std::max(1, ColumnsFor(pos.width));
  const int clientRows = std::max(1, RowsFor(pos.height));
  p.frame.cols = clientCols + 2;
  p.frame.rows = clientRows + 2;
  // The distance of the window's centre from the screen's centre, in pixels; rows count
  // downwards, the screen's y upwards.
  const int dx = (pos.x + pos.width / 2) - screenWidth / 2;
  const int dy = screenHeight / 2 - (pos.y + pos.height / 2);
  const int col = (cols - p.frame.cols) / 2 + RoundDiv(dx, kPixelsPerColumn);
  const int row = (rows - p.frame.rows) / 2 + RoundDiv(dy, kPixelsPerRow);
  p.frame.col = Clamp(col, p.frame.cols, cols);
  p.frame.row = Clamp(row, p.frame.rows, rows);
  p.fits = p.frame.cols <= cols && p.frame.rows <= rows;
  p.client = CellRect{p.frame.row + 1, p.frame.col + 1, clientRows, clientCols};
  return p;
}

CellRect CentreOnTerminal(int windowRows, int windowCols, int rows, int cols) {
  return CellRect{std::max(0, (rows - windowRows) / 2), std::max(0, (cols - windowCols) / 2),
                  windowRows, windowCols};
}

ControlCells PlaceControl(const TvWindowPos& pos, int clientHeight) {
  ControlCells c;
  // Pixels from the client area's top edge down to the control's top and bottom edges.
  const int top = clientHeight - (pos.y + pos.height);
  const int bottom = clientHeight - pos.y;
  // Columns to the nearest cell, halves down: controls 5 units apart (a group box and the
  // radio buttons in it) then stay a cell apart, and a text 10 units in starts 2 cells in.
  c.box.col = NearestCell(pos.x, kPixelsPerColumn);
  c.box.cols = std::max(1, NearestCell(pos.x + pos.width, kPixelsPerColumn) - c.box.col);
  c.box.row = FloorDiv(top, kPixelsPerRow);
  const int lastRow = std::max(c.box.row, FloorDiv(bottom - 1, kPixelsPerRow));
  c.box.rows = lastRow - c.box.row + 1;
  // A one-line control's text goes on the row of its middle: for two static texts 8 units
  // apart, two different rows.
  c.line = FloorDiv((top + bottom) / 2, kPixelsPerRow);
  return c;
}

}  // namespace talven::ui::term
