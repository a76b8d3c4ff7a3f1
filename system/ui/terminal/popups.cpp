#include "system/ui/terminal/popups.h"

#include <algorithm>
#include <cctype>

#include "system/ui/terminal/painter.h"
#include "system/ui/terminal/text.h"

namespace talven::ui::term {

namespace {

using K = Key::Kind;

// One char counts as one cell, so every layout sum below relies on text with a single byte per
// cell.
int Width(std::string_view s) {
  return static_cast<int>(s.size());
}

// The cast keeps the argument in the range toupper accepts, as a negative value other than EOF
// would be undefined. Only the low eight bits of c take part.
int Upper(int c) {
  return std::toupper(static_cast<unsigned char>(c));
}

// Buttons in a row, centred in the window; their labels carry mnemonic tildes.
int ButtonWidth(std::string_view marked) {
  // Measured on the parsed text because the tilde takes no cell: "~OK" is 2 + 6 = 8 wide,
  // "~Cancel" 6 + 6 = 12.
  return Width(ParseLabel(marked).text) + 6;
}

// Moves a list's cursor by delta (clamped) and keeps it in a page of pageRows lines.
void MoveCursor(size_t& cursor, int& top, size_t count, int delta, int pageRows) {
  // An empty list has no valid index, and the clamp below would get an upper bound of -1 under a
  // lower bound of 0, which is undefined.
  if (count == 0) {
    cursor = 0;
    top = 0;
    return;
  }
  // Signed arithmetic lets a move above the first item become negative and clamp to 0 instead of
  // wrapping round. A delta of 0 is useful too: the drawing code passes it to bring cursor and top
  // back into range after the page height or the list has changed.
  const long next =
      std::clamp<long>(static_cast<long>(cursor) + delta, 0, static_cast<long>(count) - 1);
  cursor = static_cast<size_t>(next);
  // The page moves no further than it must. With 5 lines a page and top 0, cursor 7 gives top 7 -
  // 5 + 1 = 3, so items 3 to 7 show and the cursor is on the last line.
  if (static_cast<int>(cursor) < top)
    top = static_cast<int>(cursor);
  if (static_cast<int>(cursor) >= top + pageRows)
    top = static_cast<int>(cursor) - pageRows + 1;
  top = std::max(0, top);
}

}  // namespace

// ---- Message boxes -----------------------------------------------------------------------------

MessageBoxPopup::MessageBoxPopup(const MessageBoxView& view) : view_(view) {
  // Buttons keep the order of the view's ids. An id other than OK and Cancel gets a numbered label
  // without a tilde.
  for (uint32_t id : view.buttons) {
    const std::string text = id == TV_MBID_OK       ? "~OK"
                             : id == TV_MBID_CANCEL ? "~Cancel"
                                                    : "Button " + std::to_string(id);
    buttons_.push_back(Button{text, false, id});
    // The focus starts on the default button; if no button has that id, it stays on the first one.
    if (id == view.defaultButton)
      focus_ = buttons_.size() - 1;
  }
  // Help comes last and is told apart by its flag, not by its id of 0, so code that compares ids
  // has to test help first.
  if (view.helpButton)
    buttons_.push_back(Button{"~Help", true, 0});
  systemModal = (view.style & TV_MB_SYSTEMMODAL) != 0;
  // Until a key decides otherwise, the result is already the default button's answer.
  result_ = BoxInput{false, view.defaultButton};
}

// Includes the gap of 2 after the last button as well: OK and Cancel give (8 + 2) + (12 + 2) = 24,
// though they cover only 22 cells. Draw makes up for it when centring.
int MessageBoxPopup::ButtonsWidth() const {
  int w = 0;
  for (const Button& b : buttons_)
    w += ButtonWidth(b.text) + 2;
  return w;
}

int MessageBoxPopup::IconWidth() const {
  return (view_.style & 0x00F0) ? 5 : 0;
}

int MessageBoxPopup::TextWidth(int cols) const {
  return std::clamp(cols - 8 - IconWidth(), 16, 60);
}

std::vector<std::string> MessageBoxPopup::Lines(int width) const {
  return WrapText(view_.text, width);
}

int MessageBoxPopup::BlockWidth(const std::vector<std::string>& lines) const {
  int longest = 0;
  for (const std::string& l : lines)
    longest = std::max(longest, Width(l));
  return IconWidth() + longest;
}

std::pair<int, int> MessageBoxPopup::Needs(int cols) const {
  const std::vector<std::string> lines = Lines(TextWidth(cols));
  const int inner = std::max({BlockWidth(lines), ButtonsWidth(), Width(view_.title) + 4, 24});
  // A frame, two blanks on either side; above the text one blank line, below it one and
  // the buttons.
  return {static_cast<int>(lines.size()) + 5, inner + 6};
}

CellRect MessageBoxPopup::Place(int rows, int cols, bool& fits) const {
  const auto [h, w] = Needs(cols);
  fits = w <= cols && h <= rows;
  return CentreOnTerminal(h, w, rows, cols);
}

void MessageBoxPopup::Draw(Screen& screen, const CellRect& at) {
  const bool critical = (view_.style & 0x00F0) == TV_MB_CRITICAL;
  DrawWindow(screen, at, view_.title, Paint::Window, critical ? Paint::AlertTitle : Paint::Title,
             true);
  // The icon and the text as one block, centred in the box: a title or buttons wider than
  // the text leave room on both sides, not on the right alone.
  const std::vector<std::string> lines = Lines(TextWidth(screen.Cols()));
  const int icon = IconWidth();
  int textCol = at.col + 3 + std::max(0, (at.cols - 6 - BlockWidth(lines)) / 2);
  if (icon) {
    // The icon: a stop sign for a critical message, an "i" for information.
    const bool info = (view_.style & 0x00F0) == TV_MB_INFORMATION;
    screen.Put(at.row + 2, textCol, info ? " i " : " X ", critical ? Paint::Alert : Paint::Title);
    textCol += icon;
  }
  for (size_t i = 0; i < lines.size(); ++i)
    screen.Put(at.row + 2 + static_cast<int>(i), textCol, lines[i], Paint::Window);
  int col = at.col + (at.cols - ButtonsWidth() + 2) / 2;
  std::optional<std::pair<int, int>> cursor;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& b = buttons_[i];
    const auto cell =
        DrawButton(screen, at.Bottom() - 2, col, ButtonWidth(b.text), b.text,
                   !b.help && b.id == view_.defaultButton, i == focus_, true, Paint::Window);
    if (i == focus_)
      cursor = cell;
    col += ButtonWidth(b.text) + 2;
  }
  screen.PlaceCursor(cursor);
}

Popup::Outcome MessageBoxPopup::OnKey(const Key& key) {
  // Stores the answer of button i. Help answers with the help flag and no id, so the caller can
  // tell it from a real choice.
  const auto press = [&](size_t i) {
    result_ = buttons_[i].help ? BoxInput{true, 0} : BoxInput{false, buttons_[i].id};
    return Outcome::Done;
  };
  const size_t n = buttons_.size();
  switch (key.kind) {
    case K::Left:
    case K::Up:
    case K::BackTab:
      // Adding n first keeps the unsigned index from going below zero: with 3 buttons, 0 moves to
      // (0 + 3 - 1) % 3 = 2.
      focus_ = (focus_ + n - 1) % n;
      return Outcome::Going;
    case K::Right:
    case K::Down:
    case K::Tab:
      focus_ = (focus_ + 1) % n;
      return Outcome::Going;
    case K::Enter:
      return press(focus_);
    case K::Escape:
      // Esc is Cancel where the box has it; in a box with OK alone it is OK.
      for (size_t i = 0; i < n; ++i) {
        if (!buttons_[i].help && buttons_[i].id == TV_MBID_CANCEL)
          return press(i);
      }
      // Without a Cancel button the answer is the default button's id, even if the focus has moved
      // to another button.
      result_ = BoxInput{false, view_.defaultButton};
      return Outcome::Done;
    case K::F1:
      if (!view_.helpButton)
        return Outcome::Refused;
      // The same answer as pressing the Help button, wherever the focus is.
      result_ = BoxInput{true, 0};
      return Outcome::Done;
    case K::Char:
      // Space is taken before the mnemonics and presses the focused button; other characters go on
      // to the search below.
      if (key.ch == ' ')
        return press(focus_);
      [[fallthrough]];
    case K::Alt:
      // A plain letter works like the letter with Alt, since the box has no field to type in. The
      // first button whose mnemonic matches is pressed at once, without a move of the focus.
      for (size_t i = 0; i < n; ++i) {
        if (MnemonicOf(buttons_[i].text) == Upper(key.ch))
          return press(i);
      }
      return Outcome::Refused;
    default:
      return Outcome::Going;
  }
}

// Every key bar reads "key: what it does", parts two blanks apart.
std::string MessageBoxPopup::Hint() const {
  std::string hint = "Enter: " + ParseLabel(buttons_[focus_].text).text;
  if (buttons_.size() > 1)
    hint += "  Tab/arrows: other button";
  hint += "  Esc: close";
  if (view_.helpButton)
    hint += "  F1: help";
  return hint;
}

// ---- Help ----------------------------------------------------------------------------------

HelpPanel::HelpPanel(const HelpView& view) : view_(view) {}

namespace {

// Place and Draw both take the text from here, so the two fallback messages are measured and
// scrolled like real help. The number of the panel is read only once it is known to be there.
std::string HelpText(const HelpView& view) {
  if (!view.panel)
    return "There is no help for this window.";
  if (!view.panelInLibrary)
    return "Help panel " + std::to_string(*view.panel) + " is missing from the help library.";
  return view.panelText;
}

// The panel's frame and heading rows around its text, and the columns around each line.
constexpr int kHelpChromeRows = 3;  // frame top, heading, frame bottom
constexpr int kHelpChromeCols = 4;  // frame and a blank on either side
constexpr int kHelpLeastRows = 5;
constexpr int kHelpLeastCols = 30;
constexpr int kHelpMostCols = 76;

// A help library's panel is written in lines of its own width: each run of lines is one
// paragraph, wrapped anew to the panel's. A line that begins with a blank (an example) and
// an empty line stand as they are.
std::string Reflowed(const std::string& text) {
  std::string out;
  bool inParagraph = false;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    const bool flows = !line.empty() && line.front() != ' ';
    if (flows && inParagraph) {
      out += ' ' + line;
    } else {
      if (!out.empty() || at > 0)
        out += '\n';
      out += line;
    }
    inParagraph = flows;
    at = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> HelpPanel::Lines(int width) const {
  return WrapText(Reflowed(HelpText(view_)), std::max(1, width - kHelpChromeCols));
}

// As wide as its longest line (at most 76 columns, at least 40), and no wider than cols.
int HelpPanel::PanelWidth(int cols) const {
  int longest = std::max(Width(view_.panelTitle), Width(view_.windowTitle) + 4);
  for (const std::string& line : Lines(kHelpMostCols))
    longest = std::max(longest, Width(line));
  return std::min(cols, std::clamp(longest + kHelpChromeCols, 40, kHelpMostCols));
}

std::optional<CellRect> HelpPanel::Place(const CellRect& owner, int focusRow, int top, int bottom,
                                         int cols) const {
  const auto rowsFor = [&](int width) {
    return static_cast<int>(Lines(width).size()) + kHelpChromeRows;
  };
  std::optional<CellRect> at;
  // Beside the window, down from the top.
  const int right = cols - owner.Right();
  const int left = owner.col;
  if (right >= 40 || left >= 40) {
    const int w = std::min(PanelWidth(cols), std::max(right, left));
    const int col = right >= 40 ? owner.Right() : owner.col - w;
    at = CellRect{top, col, std::min(rowsFor(w), bottom - top), w};
  }
  // Below or above it, centred on the terminal.
  const int w = PanelWidth(cols);
  const int col = (cols - w) / 2;
  if (!at && bottom - owner.Bottom() >= 8)
    at = CellRect{owner.Bottom(), col, std::min(rowsFor(w), bottom - owner.Bottom()), w};
  if (!at && owner.row - top >= 8) {
    const int h = std::min(rowsFor(w), owner.row - top);
    at = CellRect{owner.row - h, col, h, w};
  }
  // Over the window, away from its focus.
  if (!at && focusRow - top >= kHelpLeastRows + 1)
    at = CellRect{top, col, std::min(rowsFor(w), focusRow - top), w};
  if (!at)
    at = CellRect{focusRow + 1, col, std::min(rowsFor(w), bottom - focusRow - 1), w};
  if (at->rows < kHelpLeastRows || at->cols < kHelpLeastCols)
    return std::nullopt;
  return at;
}

void HelpPanel::Draw(Screen& screen, const CellRect& at) {
  DrawWindow(screen, at, view_.windowTitle.empty() ? "Help" : view_.windowTitle, Paint::Window,
             Paint::Title, true);
  screen.SetClip(CellRect{at.row + 1, at.col + 1, at.rows - 2, at.cols - 2});
  screen.Put(at.row + 1, at.col + 2, view_.panelTitle, Paint::Title);
  const std::vector<std::string> lines = Lines(at.cols);
  lineCount_ = static_cast<int>(lines.size());
  pageRows_ = std::max(1, at.rows - kHelpChromeRows);
  top_ = std::clamp(top_, 0, std::max(0, lineCount_ - pageRows_));
  for (int i = 0; i < pageRows_ && top_ + i < lineCount_; ++i)
    screen.Put(at.row + 2 + i, at.col + 2, lines[static_cast<size_t>(top_ + i)], Paint::Window);
  screen.ResetClip();
  // In the bottom line of the frame: where the text is, when some of it is out of view.
  if (lineCount_ > pageRows_) {
    const std::string where = " lines " + std::to_string(top_ + 1) + "-" +
                              std::to_string(std::min(lineCount_, top_ + pageRows_)) + " of " +
                              std::to_string(lineCount_) + ", PgUp/PgDn ";
    screen.SetClip(CellRect{at.Bottom() - 1, at.col + 1, 1, at.cols - 2});
    screen.Put(at.Bottom() - 1, std::max(at.col + 1, at.Right() - 2 - Width(where)), where,
               Paint::Window);
    screen.ResetClip();
  }
}

bool HelpPanel::Scroll(const Key& key) {
  switch (key.kind) {
    case K::PageUp:
      top_ -= pageRows_;
      break;
    case K::PageDown:
      top_ += pageRows_;
      break;
    default:
      return false;
  }
  top_ = std::clamp(top_, 0, std::max(0, lineCount_ - pageRows_));
  return true;
}

std::string HelpPanel::Hint() const {
  return lineCount_ > pageRows_ ? "Esc: close help  PgUp/PgDn: scroll help" : "Esc: close help";
}

// ---- Choices -----------------------------------------------------------------------------------

namespace {

std::string ChoiceQuestion(const std::string& kind) {
  if (kind == "mode")
    return "Choose the display mode to install:";
  if (kind == "adapter")
    return "Choose your display adapter:";
  if (kind == "monitor")
    return "Choose the type of your monitor:";
  return "Choose one:";
}

}  // namespace

ChoicePopup::ChoicePopup(const ChoiceView& view)
    : shown_(ChoiceLines(view.kind, view.items, view.recommended)),
      view_(view),
      cursor_(view.FirstCursor()) {}

std::pair<int, int> ChoicePopup::Needs(int) const {
  return {11, 30};
}

CellRect ChoicePopup::Place(int rows, int cols, bool& fits) const {
  int longest = Width(ChoiceQuestion(view_.kind));
  for (const std::string& s : shown_)
    longest = std::max(longest, Width(s) + 4);
  const int w = std::min(cols, std::max({longest + 6, Width(view_.title) + 6, 40}));
  const int listRows = std::min(static_cast<int>(shown_.size()), std::max(3, rows - 9));
  const int h = std::min(rows, listRows + 8);
  const auto [needRows, needCols] = Needs(cols);
  fits = rows >= needRows && cols >= needCols;
  return CentreOnTerminal(h, w, rows, cols);
}

void ChoicePopup::Draw(Screen& screen, const CellRect& at) {
  DrawWindow(screen, at, view_.title, Paint::Window, Paint::Title, true);
  screen.SetClip(CellRect{at.row + 1, at.col + 1, at.rows - 2, at.cols - 2});
  screen.Put(at.row + 2, at.col + 3, ChoiceQuestion(view_.kind), Paint::Window);
  // The reverse of the 8 rows Place adds. It has to be set before MoveCursor, which uses it to
  // bring the cursor's item into view.
  pageRows_ = std::max(1, at.rows - 8);
  MoveCursor(cursor_, top_, shown_.size(), 0, pageRows_);
  const int listCol = at.col + 3;
  const int listCols = at.cols - 6;
  std::optional<std::pair<int, int>> cursor;
  for (int i = 0; i < pageRows_ && top_ + i < static_cast<int>(shown_.size()); ++i) {
    const size_t item = static_cast<size_t>(top_ + i);
    const int row = at.row + 4 + i;
    // The line of the cursor: in the focus colour while the list has the focus.
    const Paint paint = item != cursor_        ? Paint::Window
                        : focus_ == Part::List ? Paint::Focus
                                               : Paint::Selected;
    // Filled across the whole width first, so the highlight is a full bar and not just as long as
    // the text.
    screen.Fill(CellRect{row, listCol, 1, listCols}, paint);
    // An item wider than the list is cut at its edge (its start tells the items apart),
    // with '>' in the last column to say that more of it is out of view.
    screen.SetClip(CellRect{row, listCol, 1, listCols});
    screen.Put(row, listCol + 1, shown_[item], paint);
    // The text starts one cell in, so one cell less is available: a list 34 wide shows 33
    // characters before the mark is needed.
    if (Width(shown_[item]) > listCols - 1)
      screen.PutChar(row, listCol + listCols - 1, '>', paint);
    screen.SetClip(CellRect{at.row + 1, at.col + 1, at.rows - 2, at.cols - 2});
    if (item == cursor_ && focus_ == Part::List)
      cursor = std::make_pair(row, listCol);
  }
  // Arrows at the list's side where items are out of view.
  if (top_ > 0)
    screen.PutChar(at.row + 4, at.Right() - 2, '^', Paint::Window);
  if (top_ + pageRows_ < static_cast<int>(shown_.size()))
    screen.PutChar(at.row + 3 + pageRows_, at.Right() - 2, 'v', Paint::Window);
  // These labels have no tildes, as OnKey takes no letter keys in this window.
  const int buttons = ButtonWidth("OK") + 2 + ButtonWidth("Cancel");
  const int col = at.col + (at.cols - buttons) / 2;
  // OK stays marked as the default while the list has the focus, because Enter there accepts the
  // item under the cursor.
  const auto ok = DrawButton(screen, at.Bottom() - 2, col, ButtonWidth("OK"), "OK",
                             focus_ != Part::Cancel, focus_ == Part::Ok, true, Paint::Window);
  const auto cancel =
      DrawButton(screen, at.Bottom() - 2, col + ButtonWidth("OK") + 2, ButtonWidth("Cancel"),
                 "Cancel", false, focus_ == Part::Cancel, true, Paint::Window);
  if (focus_ == Part::Ok)
    cursor = ok;
  else if (focus_ == Part::Cancel)
    cursor = cancel;
  screen.ResetClip();
  screen.PlaceCursor(cursor);
}

Popup::Outcome ChoicePopup::OnKey(const Key& key) {
  const size_t n = shown_.size();
  switch (key.kind) {
    case K::Tab:
      focus_ = focus_ == Part::List ? Part::Ok : focus_ == Part::Ok ? Part::Cancel : Part::List;
      return Outcome::Going;
    case K::BackTab:
      focus_ = focus_ == Part::List ? Part::Cancel : focus_ == Part::Cancel ? Part::Ok : Part::List;
      return Outcome::Going;
    case K::Left:
    case K::Right:
      if (focus_ != Part::List)
        focus_ = focus_ == Part::Ok ? Part::Cancel : Part::Ok;
      return Outcome::Going;
    // The list keys work whatever part has the focus, so the item can still be changed while a
    // button is focused.
    case K::Up:
      MoveCursor(cursor_, top_, n, -1, pageRows_);
      return Outcome::Going;
    case K::Down:
      MoveCursor(cursor_, top_, n, 1, pageRows_);
      return Outcome::Going;
    case K::PageUp:
      MoveCursor(cursor_, top_, n, -pageRows_, pageRows_);
      return Outcome::Going;
    case K::PageDown:
      MoveCursor(cursor_, top_, n, pageRows_, pageRows_);
      return Outcome::Going;
    case K::Home:
      // Moving by the full count reaches the first item from anywhere, thanks to the clamp; End
      // does the same the other way.
      MoveCursor(cursor_, top_, n, -static_cast<int>(n), pageRows_);
      return Outcome::Going;
    case K::End:
      MoveCursor(cursor_, top_, n, static_cast<int>(n), pageRows_);
      return Outcome::Going;
    case K::Char:
      // Space presses the focused button, as in a dialog.
      if (key.ch != ' ' || focus_ == Part::List)
        return Outcome::Going;
      [[fallthrough]];
    case K::Enter:
      // An empty list has no index to return, so Enter then gives the same empty result as Cancel.
      if (focus_ == Part::Cancel || n == 0)
        result_.reset();
      else
        result_ = cursor_;
      return Outcome::Done;
    case K::Escape:
      result_.reset();
      return Outcome::Done;
    default:
      return Outcome::Going;
  }
}

std::string ChoicePopup::Hint() const {
  if (focus_ == Part::Cancel)
    return "Enter: Cancel  Esc: cancel  Tab: move";
  return "Up/Down: choose  Enter: OK  Esc: cancel  Tab: move";
}

// ---- The open-file dialog
// --------------------------------------------------------------------------

FileDialogPopup::FileDialogPopup(const FileDialogView& view, const MachineConfig& machine)
    : view_(view), browser_(view, machine) {
  name_.Sync(browser_.Pattern(), 259);
  const auto& drives = browser_.Drives();
  // Starts the drive list on the drive the browser is showing.
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].letter == browser_.Drive())
      drives_.cursor = i;
  }
  // A drive without a disk shows nothing: the focus starts on the drives, at the first
  // one that has a disk.
  if (!browser_.Problem().empty()) {
    focus_ = Part::Drives;
    // If no drive has a disk, the cursor stays on the current drive.
    for (size_t i = 0; i < drives.size(); ++i) {
      if (drives[i].hasMedium) {
        drives_.cursor = i;
        break;
      }
    }
  }
}

std::pair<int, int> FileDialogPopup::Needs(int) const {
  return {15, 60};
}

CellRect FileDialogPopup::Place(int rows, int cols, bool& fits) const {
  const int w = std::min(cols, 76);
  const int h = std::min(rows, 22);
  const auto [needRows, needCols] = Needs(cols);
  fits = cols >= needCols && rows >= needRows;
  return CentreOnTerminal(h, w, rows, cols);
}

size_t FileDialogPopup::Count(Part part) const {
  switch (part) {
    case Part::Drives:
      return browser_.Drives().size();
    case Part::Directories:
      return browser_.Directories().size();
    case Part::Files:
      return browser_.Files().size();
    default:
      return 0;
  }
}

void FileDialogPopup::DrawList(Screen& screen, Part part, const CellRect& at,
                               const std::string& heading, const std::vector<std::string>& items,
                               List& list) {
  // A frame around the list, its heading in the frame's top line.
  screen.Frame(CellRect{at.row - 1, at.col - 1, at.rows + 2, at.cols + 2}, Paint::Window);
  screen.PutLabel(at.row - 1, at.col, ParseLabel(" " + heading + " "), Paint::Window);
  screen.Fill(at, Paint::Entry);
  // Repairs the position before drawing, as the items or the height may have changed since the
  // last key.
  MoveCursor(list.cursor, list.top, items.size(), 0, at.rows);
  for (int i = 0; i < at.rows && list.top + i < static_cast<int>(items.size()); ++i) {
    const size_t item = static_cast<size_t>(list.top + i);
    const bool here = item == list.cursor;
    // The cursor's line stays visible in a list without the focus, only in a quieter colour, so
    // one can see what each list would act on.
    const Paint paint = here && focus_ == part ? Paint::Focus : here ? Paint::Window : Paint::Entry;
    if (here)
      screen.Fill(CellRect{at.row + i, at.col, 1, at.cols}, paint);
    screen.Put(at.row + i, at.col + 1, items[item].substr(0, static_cast<size_t>(at.cols - 1)),
               paint);
    if (here && focus_ == part)
      screen.PlaceCursor(std::make_pair(at.row + i, at.col));
  }
  if (list.top > 0)
    screen.PutChar(at.row, at.Right() - 1, '^', Paint::Entry);
  if (list.top + at.rows < static_cast<int>(items.size()))
    screen.PutChar(at.Bottom() - 1, at.Right() - 1, 'v', Paint::Entry);
}

void FileDialogPopup::Draw(Screen& screen, const CellRect& at) {
  DrawWindow(screen, at, view_.title.empty() ? "Open" : view_.title, Paint::Window, Paint::Title,
             true);
  screen.SetClip(CellRect{at.row + 1, at.col + 1, at.rows - 2, at.cols - 2});
  // Cleared first, because only the focused part sets the cursor: a list does so inside DrawList,
  // the field and the buttons at the end.
  screen.PlaceCursor(std::nullopt);
  // The file name field and the directory it is in.
  const int left = at.col + 2;
  screen.PutLabel(at.row + 1, left, ParseLabel("File ~name:"), Paint::Window);
  const int fieldCol = left + 13;
  const auto nameCursor = DrawEntry(screen, at.row + 1, fieldCol, at.Right() - 3 - fieldCol, name_,
                                    true, focus_ == Part::Name, true, false);
  screen.Put(at.row + 2, left, "Directory: " + browser_.Directory(), Paint::Window);

  // The three lists side by side, each in its frame.
  const int listTop = at.row + 5;
  // Leaves four rows below the list's last line: its lower frame, the message, the buttons and the
  // window's own frame. A window of 22 rows gives 13 lines.
  pageRows_ = std::max(1, at.Bottom() - 4 - listTop);
  std::vector<std::string> drives;
  for (const FileDialogView::Drive& d : browser_.Drives())
    drives.push_back(std::string(1, d.letter) + ":" + (d.hasMedium ? "" : " -"));
  std::vector<std::string> directories;
  // The backslash is only for show; Activate passes the browser its own name without it.
  for (const std::string& d : browser_.Directories())
    directories.push_back(d + "\\");
  // Leaves room for the frames, which lie one cell outside each list. The drives end at left + 8
  // and their frame at left + 9, while the directories' frame begins at left + 11.
  const int directoriesCol = left + 12;
  const int filesCol = directoriesCol + 28;
  DrawList(screen, Part::Drives, CellRect{listTop, left + 1, pageRows_, 8}, "~Drives", drives,
           drives_);
  DrawList(screen, Part::Directories, CellRect{listTop, directoriesCol, pageRows_, 24},
           "D~irectories", directories, directories_);
  DrawList(screen, Part::Files, CellRect{listTop, filesCol, pageRows_, at.Right() - 3 - filesCol},
           "~Files", browser_.Files(), files_);

  // The reason for the last refusal goes before the browser's standing problem with the drive.
  const std::string& message = !message_.empty() ? message_ : browser_.Problem();
  screen.Put(at.Bottom() - 3, left, message, Paint::Window);
  const int buttons = ButtonWidth("~OK") + 2 + ButtonWidth("~Cancel");
  const int col = at.col + (at.cols - buttons) / 2;
  const auto ok = DrawButton(screen, at.Bottom() - 2, col, ButtonWidth("~OK"), "~OK", true,
                             focus_ == Part::Ok, true, Paint::Window);
  const auto cancel =
      DrawButton(screen, at.Bottom() - 2, col + ButtonWidth("~OK") + 2, ButtonWidth("~Cancel"),
                 "~Cancel", false, focus_ == Part::Cancel, true, Paint::Window);
  if (focus_ == Part::Name)
    screen.PlaceCursor(nameCursor);
  else if (focus_ == Part::Ok)
    screen.PlaceCursor(ok);
  else if (focus_ == Part::Cancel)
    screen.PlaceCursor(cancel);
  screen.ResetClip();
}

void FileDialogPopup::Changed() {
  // Positions in the old directory mean nothing in the new one. The drive list keeps its cursor,
  // since its entries are not what changed.
  directories_ = List{};
  files_ = List{};
  // The field shows the pattern again, selected: what is typed next replaces it, even
  // when it is the pattern just typed.
  name_.Sync(browser_.Pattern(), 259);
  name_.SelectAll();
  message_.clear();
}

Popup::Outcome FileDialogPopup::MoveIn(Part part, int delta) {
  // Any part other than drives and directories ends up at the files, so this must be called with a
  // list part only; OnKey checks inList first.
  List& list = part == Part::Drives ? drives_ : part == Part::Directories ? directories_ : files_;
  MoveCursor(list.cursor, list.top, Count(part), delta, pageRows_);
  // Moving through the files puts the file's name into the name field.
  if (part == Part::Files && !browser_.Files().empty())
    name_.Sync(browser_.Files()[files_.cursor], 259);
  return Outcome::Going;
}

Popup::Outcome FileDialogPopup::Activate(Part part) {
  switch (part) {
    case Part::Drives:
      if (!browser_.Drives().empty()) {
        browser_.ChangeDrive(browser_.Drives()[drives_.cursor].letter);
        Changed();
        // The focus moves on only when the drive can be read; otherwise it stays on the drives so
        // another can be picked.
        if (browser_.Problem().empty())
          focus_ = Part::Directories;
      }
      return Outcome::Going;
    case Part::Directories:
      if (!browser_.Directories().empty()) {
        browser_.Enter(browser_.Directories()[directories_.cursor]);
        Changed();
      }
      return Outcome::Going;
    case Part::Files:
      if (browser_.Files().empty())
        return Outcome::Refused;
      // Takes the file under the cursor, whatever the name field holds.
      result_ = browser_.FullName(browser_.Files()[files_.cursor]);
      return Outcome::Done;
    case Part::Cancel:
      result_.reset();
      return Outcome::Done;
    case Part::Name:
    case Part::Ok: {
      // The text may name a file, which ends the dialog, or lead to another listing, which keeps
      // it open with its lists reset. A refusal also keeps it open, with the reason on the message
      // line.
      const FileBrowser::Outcome out = browser_.Submit(name_.Text());
      switch (out.kind) {
        case FileBrowser::Outcome::Kind::Chosen:
          result_ = out.file;
          return Outcome::Done;
        case FileBrowser::Outcome::Kind::Changed:
          Changed();
          return Outcome::Going;
        case FileBrowser::Outcome::Kind::Refused:
          message_ = out.why;
          return Outcome::Refused;
      }
    }
  }
  return Outcome::Going;
}

Popup::Outcome FileDialogPopup::OnKey(const Key& key) {
  // The Tab order. It lists every Part, so the search in index always finds the focus.
  static constexpr Part kOrder[] = {Part::Name,  Part::Drives, Part::Directories,
                                    Part::Files, Part::Ok,     Part::Cancel};
  const auto index = [&] {
    return static_cast<size_t>(std::find(std::begin(kOrder), std::end(kOrder), focus_) -
                               std::begin(kOrder));
  };
  // The field sees each key first, so letters typed in it are text and not shortcuts. Only keys it
  // reports as NotMine reach the switch below.
  if (focus_ == Part::Name) {
    switch (name_.OnKey(key)) {
      case EditLine::Result::Changed:
        message_.clear();
        return Outcome::Going;
      case EditLine::Result::Moved:
        return Outcome::Going;
      case EditLine::Result::Refused:
        return Outcome::Refused;
      case EditLine::Result::NotMine:
        break;
    }
  }
  const bool inList =
      focus_ == Part::Drives || focus_ == Part::Directories || focus_ == Part::Files;
  switch (key.kind) {
    case K::Tab:
      // The remainder closes the circle: from Cancel, index 5, (5 + 1) % 6 goes back to the name
      // field.
      focus_ = kOrder[(index() + 1) % std::size(kOrder)];
      return Outcome::Going;
    case K::BackTab:
      focus_ = kOrder[(index() + std::size(kOrder) - 1) % std::size(kOrder)];
      return Outcome::Going;
    case K::Escape:
      result_.reset();
      return Outcome::Done;
    case K::Enter:
      return Activate(focus_ == Part::Name ? Part::Ok : focus_);
    case K::Up:
    case K::Down:
    case K::PageUp:
    case K::PageDown:
    case K::Home:
    case K::End: {
      // Outside the lists, Up and Down only swap OK and Cancel; the paging keys do nothing.
      if (!inList) {
        if (key.kind == K::Up || key.kind == K::Down) {
          if (focus_ == Part::Ok || focus_ == Part::Cancel)
            focus_ = focus_ == Part::Ok ? Part::Cancel : Part::Ok;
        }
        return Outcome::Going;
      }
      const int page = pageRows_;
      // A step as large as the list reaches either end from any position, because MoveCursor
      // clamps it.
      const int big = static_cast<int>(Count(focus_));
      const int delta = key.kind == K::Up         ? -1
                        : key.kind == K::Down     ? 1
                        : key.kind == K::PageUp   ? -page
                        : key.kind == K::PageDown ? page
                        : key.kind == K::Home     ? -big
                                                  : big;
      return MoveIn(focus_, delta);
    }
    case K::Left:
    case K::Right:
      if (focus_ == Part::Ok || focus_ == Part::Cancel)
        focus_ = focus_ == Part::Ok ? Part::Cancel : Part::Ok;
      return Outcome::Going;
    case K::Char:
      if (key.ch == ' ')
        return Activate(focus_);
      [[fallthrough]];
    case K::Alt:
      switch (Upper(key.ch)) {
        case 'N':
          focus_ = Part::Name;
          return Outcome::Going;
        case 'D':
          focus_ = Part::Drives;
          return Outcome::Going;
        case 'I':
          focus_ = Part::Directories;
          return Outcome::Going;
        case 'F':
          focus_ = Part::Files;
          return Outcome::Going;
        case 'O':
          return Activate(Part::Ok);
        case 'C':
          return Activate(Part::Cancel);
        default:
          return Outcome::Going;
      }
    default:
      return Outcome::Going;
  }
}

std::string FileDialogPopup::Hint() const {
  switch (focus_) {
    case Part::Name:
      return "Type a name or pattern  Enter: OK  Tab: next list  Esc: cancel";
    case Part::Drives:
      return "Up/Down: choose  Enter: open the drive  Tab: next  Esc: cancel";
    case Part::Directories:
      return "Up/Down: choose  Enter: open the directory  Tab: next  Esc: cancel";
    case Part::Files:
      return "Up/Down: choose  Enter: take the file  Tab: next  Esc: cancel";
    default:
      return "Enter: press  Tab: next  Esc: cancel";
  }
}

}  // namespace talven::ui::term
