// A key as the terminal front end reads it (system/ui/terminal/screen.cpp turns the
// terminal's bytes into these).
#pragma once

namespace talven::ui::term {

struct Key {
  enum class Kind {
    Char,  // ch: a code page 850 character
    Alt,   // ch: the character pressed with Alt (or right after Esc)
    Enter,
    Escape,
    Tab,
    BackTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    F1,
    ClearLine,  // Ctrl+U
    Redraw,     // Ctrl+L
    Resize,
    Other,
  };
  Kind kind = Kind::Other;
  int ch = 0;
};

}  // namespace talven::ui::term
