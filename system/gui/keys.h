// The toolkit's keys as the front end's keyboard rules know them (system/ui/terminal/
// keys.h): the same rules, and the same code, decide what a key does in a dialog on a
// terminal and in a window.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "system/ui/terminal/keys.h"

namespace talven::ui::gui {

// Nothing for a key that means nothing to a window (a modifier alone, a character that
// code page 850 lacks).
std::optional<term::Key> KeyOf(const GdkEventKey& event);

// A control text with its mnemonic ("~OK") as a toolkit label with underline ("_OK"):
// the tilde goes, the letter after it is underlined, underscores of the text stay.
std::string MnemonicLabel(std::string_view cp850);

}  // namespace talven::ui::gui
