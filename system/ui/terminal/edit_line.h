// One line of editable text as the terminal shows it: the text, the cursor and the part
// that is scrolled into view when the text is wider than its field.
#pragma once

#include <cstddef>
#include <string>

#include "system/ui/terminal/keys.h"

namespace talven::ui::term {

class EditLine {
 public:
  // Takes text when it is not the text the line holds (the window's owner changed it):
  // the cursor goes to its end and the whole text is selected, so that typing replaces
  // it. limit is the greatest number of characters.
  void Sync(const std::string& text, size_t limit);
  // Selects the whole text (the field has just got the focus).
  void SelectAll() { selected_ = !text_.empty(); }
  const std::string& Text() const { return text_; }
  size_t Cursor() const { return cursor_; }
  bool Selected() const { return selected_; }

  enum class Result {
    NotMine,  // not an editing key
    Moved,    // the cursor moved
    Changed,  // the text changed
    Refused,  // an editing key that cannot act (the line is full, nothing to delete)
  };
  // Printable characters, Backspace, Delete, Left, Right, Home, End, Ctrl+U (clear). A
  // character typed over the selected text replaces it, Backspace and Delete remove it,
  // a cursor key ends the selection.
  Result OnKey(const Key& key);

  // For a field width cells wide: the first character shown, and whether text is hidden
  // left of it or right of the field. Keeps the cursor in view.
  struct View {
    size_t first = 0;
    bool moreLeft = false;
    bool moreRight = false;
  };
  View Scroll(int width);

 private:
  std::string text_;
  size_t cursor_ = 0;
  size_t first_ = 0;
  size_t limit_ = 32767;
  bool selected_ = false;
};

}  // namespace talven::ui::term
