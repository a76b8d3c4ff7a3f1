// The terminal itself, through ncurses: opening it (newterm on standard input and output
// when both are terminals, else on /dev/tty), entering and leaving the full-screen mode,
// its size and resizes, drawing cells with clipping, and reading keys.
//
// The screen is drawn on the terminal's normal screen, not on an alternate one: when the
// front end has nothing to show it leaves the full-screen mode (endwin) and the last
// picture stays, so that what the host prints afterwards follows it and the terminal is a
// normal terminal again between windows. The terminal is also put back when the process
// ends through exit(), and when a signal ends it: ncurses itself takes SIGINT and SIGTERM
// (it puts the terminal back and exits), this class SIGHUP and SIGQUIT.
//
// A Screen is not thread-safe: its owner serialises every call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "system/ui/terminal/keys.h"
#include "system/ui/terminal/layout.h"
#include "system/ui/terminal/text.h"

namespace talven::ui::term {

// The looks of the screen's parts (colours where the terminal has them).
enum class Paint {
  Plain,  // the terminal's own colours
  Desktop,
  Window,
  Title,
  Focus,
  Entry,
  Disabled,
  KeyBar,
  Alert,  // the window of a critical message or of the hard-error box
  AlertTitle,
  Selected,  // the selected line of a list that has no focus
};

class Screen {
 public:
  // The terminal to use; nothing, with a message in error, when there is none or its type
  // (TERM) is unknown or cannot move the cursor. Nothing is drawn yet.
  static std::unique_ptr<Screen> Open(std::string& error);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Enters the full-screen mode (the first time: starts ncurses), or does nothing when
  // it is in it. False, with the reason in error, when ncurses cannot start; nothing of
  // it is then left behind, and a later Begin tries again.
  bool Begin(std::string& error);
  // Leaves the full-screen mode; the picture stays on the terminal. Begin comes back, and
  // drops what was typed meanwhile: no window took it.
  void Suspend();
  bool Active() const { return active_; }

  int Rows() const;
  int Cols() const;

  // ---- Drawing (between Begin and Show) ----
  void Clear(Paint paint);
  // Everything drawn from now on is cut to clip (and to the terminal).
  void SetClip(const CellRect& clip) {
    clip_ = clip;
    clipped_ = true;
  }
  void ResetClip();
  void Fill(const CellRect& rect, Paint paint);
  // Code page 850 text from (row, col), cut at the clip; returns the column after it.
  int Put(int row, int col, std::string_view text, Paint paint);
  // A label: the mnemonic letter underlined.
  int PutLabel(int row, int col, const Label& label, Paint paint);
  void PutChar(int row, int col, char c, Paint paint);
  // A frame of lines around rect (its outermost cells).
  void Frame(const CellRect& rect, Paint paint);
  void HorizontalLine(int row, int col, int cols, Paint paint);
  // Where the terminal's cursor goes after Show; none hides it.
  void PlaceCursor(std::optional<std::pair<int, int>> at) { cursor_ = at; }
  std::optional<std::pair<int, int>> CursorPlace() const { return cursor_; }
  // Sends the picture to the terminal.
  void Show();
  // Draws everything again at the next Show (after another program wrote on the terminal).
  void Invalidate();
  void Beep();

  // ---- Input ----
  // File descriptors to poll(): the terminal's input, and one that is readable when the
  // terminal's size may have changed (SIGWINCH).
  int InputFd() const { return inFd_; }
  int ResizeFd() const;
  // A key that has arrived, without waiting (but for the rest of an escape sequence).
  std::optional<Key> TakeKey();
  // Drops every key typed and not yet taken (a window that takes no keys is closing).
  void DropTypedKeys();
  // After the resize descriptor was readable: takes the terminal's new size. True when
  // a resize signal had come.
  bool TakeResize();

 private:
  Screen(int inFd, int outFd, std::string termName);
  // The steps of the first Begin.
  void CatchResizes();
  bool StartCurses(std::string& error);
  void StayOnTheNormalScreen();
  void SetInputModesAndColours();
  void RestoreTheTerminalAtTheEnd();
  bool Visible(int row, int col) const;
  unsigned long Attr(Paint paint) const;

  int inFd_;
  int outFd_;
  std::string termName_;
  struct Curses;
  std::unique_ptr<Curses> curses_;
  bool active_ = false;
  bool colours_ = false;
  CellRect clip_{};
  bool clipped_ = false;
  std::optional<std::pair<int, int>> cursor_;
};

}  // namespace talven::ui::term
