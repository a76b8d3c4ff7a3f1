// What a key does in a dialog: the keyboard rules of the terminal front end
// (docs/terminal.md, "Keys"), without the drawing.
#pragma once

#include "system/ui/frontend_interface.h"
#include "system/ui/terminal/edit_line.h"
#include "system/ui/terminal/keys.h"

namespace talven::ui::term {

struct DialogAction {
  enum class Kind {
    None,    // the key means nothing here
    Input,   // give input to the engine
    Redraw,  // only the front end's own state changed (the cursor in an entry field)
    Refuse,  // the key cannot act: beep
  };
  Kind kind = Kind::None;
  DialogInput input;
};

// The action of key in the dialog view. edit is the editing state of the focused entry
// field, synced with its text (null when the focus is not on an entry field); an editing
// key changes it, and the input then carries its new text.
DialogAction MapDialogKey(const DialogView& view, EditLine* edit, const Key& key);

}  // namespace talven::ui::term
