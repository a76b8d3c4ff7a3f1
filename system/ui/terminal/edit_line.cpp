/*
 * Holds a line of text with its cursor, selection and scroll offset, and changes them by key. Sync
 * takes in the owner's text and limit, OnKey edits, and Scroll picks the part to show. OnKey
 * mostly leaves the scroll offset alone, so Scroll has to run after it and before anything is
 * drawn.
 */
#include "system/ui/terminal/edit_line.h"

#include <algorithm>

namespace talven::ui::term {

void EditLine::Sync(const std::string& text, size_t limit) {
  limit_ = limit;
  // The limit is stored before this test, so a new limit counts even when the text is the same. An
  // unchanged text keeps cursor and selection, which lets a redraw call this each time.
  if (text == text_)
    return;
  text_ = text;
  cursor_ = text_.size();
  first_ = 0;
  selected_ = !text_.empty();
}

EditLine::Result EditLine::OnKey(const Key& key) {
  using K = Key::Kind;
  if (selected_) {
    switch (key.kind) {
      case K::Char:
      case K::Backspace:
      case K::Delete:
      case K::ClearLine:
        text_.clear();
        cursor_ = 0;
        first_ = 0;
        selected_ = false;
        if (key.kind != K::Char)
          return Result::Changed;
        // A character goes on to the second switch and is inserted at position 0 of the emptied
        // line.
        break;
      case K::Left:
      case K::Right:
      case K::Home:
      case K::End:
        selected_ = false;
        break;
      default:
        return Result::NotMine;
    }
  }
  switch (key.kind) {
    case K::Char:
      if (text_.size() >= limit_)
        return Result::Refused;
      text_.insert(cursor_++, 1, static_cast<char>(key.ch));
      return Result::Changed;
    case K::Backspace:
      if (cursor_ == 0)
        return Result::Refused;
      text_.erase(--cursor_, 1);
      return Result::Changed;
    case K::Delete:
      if (cursor_ >= text_.size())
        return Result::Refused;
      text_.erase(cursor_, 1);
      return Result::Changed;
    case K::ClearLine:
      if (text_.empty())
        return Result::Refused;
      text_.clear();
      cursor_ = 0;
      return Result::Changed;
    case K::Left:
      if (cursor_ == 0)
        return Result::Refused;
      --cursor_;
      return Result::Moved;
    case K::Right:
      if (cursor_ >= text_.size())
        return Result::Refused;
      ++cursor_;
      return Result::Moved;
    case K::Home:
      cursor_ = 0;
      return Result::Moved;
    case K::End:
      cursor_ = text_.size();
      return Result::Moved;
    default:
      return Result::NotMine;
  }
}

EditLine::View EditLine::Scroll(int width) {
  const size_t w = static_cast<size_t>(std::max(1, width));
  cursor_ = std::min(cursor_, text_.size());
  // The cursor may stand after the last character: that cell belongs to the field too.
  if (cursor_ < first_)
    first_ = cursor_;
  // The cursor needs a cell of its own: with 10 characters, width 10 and the cursor at 10, first_
  // goes from 0 to 1.
  if (cursor_ >= first_ + w)
    first_ = cursor_ - w + 1;
  // No empty space at the right while text is hidden at the left.
  if (text_.size() + 1 <= w)
    first_ = 0;
  else
    first_ = std::min(first_, text_.size() + 1 - w);
  return View{first_, first_ > 0, text_.size() > first_ + w};
}

}  // namespace talven::ui::term
