/*
 * Turns a GTK key event into one of the terminal's key kinds, and a control text into a GTK
 * mnemonic label. A key is first matched by name, with its keypad twin, and only then read as a
 * character that must fit one code page 850 byte. Both functions keep no state.
 */
#include "system/gui/keys.h"

#include <string>

#include "system/ui/codepage.h"
#include "system/ui/terminal/text.h"

namespace talven::ui::gui {

using K = term::Key::Kind;

std::optional<term::Key> KeyOf(const GdkEventKey& event) {
  const bool alt = (event.state & GDK_MOD1_MASK) != 0;
  const bool ctrl = (event.state & GDK_CONTROL_MASK) != 0;
  switch (event.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return term::Key{K::Enter};
    case GDK_KEY_Escape:
      return term::Key{K::Escape};
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      return term::Key{(event.state & GDK_SHIFT_MASK) ? K::BackTab : K::Tab};
    case GDK_KEY_ISO_Left_Tab:
      return term::Key{K::BackTab};
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return term::Key{K::Up};
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return term::Key{K::Down};
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return term::Key{K::Left};
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return term::Key{K::Right};
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return term::Key{K::Home};
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return term::Key{K::End};
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return term::Key{K::PageUp};
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return term::Key{K::PageDown};
    case GDK_KEY_BackSpace:
      return term::Key{K::Backspace};
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return term::Key{K::Delete};
    case GDK_KEY_F1:
      return term::Key{K::F1};
    default:
      break;
  }
  const gunichar ch = gdk_keyval_to_unicode(event.keyval);
  if (ch == 0)
    return std::nullopt;
  // Ctrl-U and Ctrl-L are the Ctrl letters with a meaning here; the rest give nothing, so Ctrl-A
  // is not taken for a typed A.
  if (ctrl) {
    if (ch == 'u' || ch == 'U')
      return term::Key{K::ClearLine};
    if (ch == 'l' || ch == 'L')
      return term::Key{K::Redraw};
    return std::nullopt;
  }
  // g_unichar_to_utf8 writes at most six bytes and no terminator, so the zeroed array ends the
  // string.
  char utf8[8] = {};
  g_unichar_to_utf8(ch, utf8);
  const std::optional<std::string> cp = cp850::FromUtf8(utf8);
  if (!cp || cp->size() != 1)
    return std::nullopt;
  return term::Key{alt ? K::Alt : K::Char, static_cast<unsigned char>((*cp)[0])};
}

std::string MnemonicLabel(std::string_view cp850) {
  const term::Label label = term::ParseLabel(cp850);
  std::string out;
  // A text S_A with its mnemonic at index 0 becomes _S__A: one underscore marks the letter, a
  // doubled one shows as itself.
  for (size_t i = 0; i < label.text.size(); ++i) {
    if (static_cast<int>(i) == label.mnemonic)
      out += '_';
    if (label.text[i] == '_')
      out += "__";
    else
      out += label.text[i];
  }
  // Converted last, because the mnemonic index counts code page 850 bytes and a UTF-8 letter can
  // take several.
  return cp850::ToUtf8(out);
}

}  // namespace talven::ui::gui
