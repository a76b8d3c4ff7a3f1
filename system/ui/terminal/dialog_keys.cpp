/*
 * Maps one key press in a dialog to a DialogAction: an input for the dialog, a redraw, a refusal,
 * or the default action when the key means nothing. MapDialogKey offers the key first to the edit
 * line if an entry field has the focus; a key the line does not claim goes on to the dialog's own
 * keys. The view is only read, so the caller has to carry out the action, but the edit line takes
 * its change at once.
 */
#include "system/ui/terminal/dialog_keys.h"

#include "system/ui/terminal/focus.h"

namespace talven::ui::term {

namespace {

using res::ControlKind;
using K = Key::Kind;

DialogAction Give(DialogInput::Kind kind, uint16_t controlId = 0, std::string text = {}) {
  DialogAction a;
  a.kind = DialogAction::Kind::Input;
  a.input = DialogInput{kind, controlId, std::move(text)};
  return a;
}

DialogAction Refuse() {
  DialogAction a;
  a.kind = DialogAction::Kind::Refuse;
  return a;
}

// Moving to control index: a push button or entry field gets the focus; an automatic
// radio button is also set, as a click would (the arrows choose within a radio group).
DialogAction MoveTo(const DialogView& view, int index, bool select) {
  // A negative index means there is no control to move to; it must be caught before the cast to
  // size_t makes a huge subscript of it.
  if (index < 0)
    return Refuse();
  const ControlView& c = view.controls[static_cast<size_t>(index)];
  if (select && c.kind == ControlKind::RadioButton && (c.style & res::kButtonAuto))
    return Give(DialogInput::Kind::Press, c.id);
  return Give(DialogInput::Kind::Focus, c.id);
}

// Alt+letter, or the letter alone where it types nothing.
DialogAction Mnemonic(const DialogView& view, int letter) {
  const int index = MnemonicControl(view, static_cast<char>(letter));
  if (index < 0)
    return DialogAction{};
  const ControlView& c = view.controls[static_cast<size_t>(index)];
  if (c.kind == ControlKind::EntryField)
    return Give(DialogInput::Kind::Focus, c.id);
  return Give(DialogInput::Kind::Press, c.id);
}

}  // namespace

DialogAction MapDialogKey(const DialogView& view, EditLine* edit, const Key& key) {
  const int focus = FocusIndex(view);
  const ControlView* focused = focus >= 0 ? &view.controls[static_cast<size_t>(focus)] : nullptr;

  // In an entry field the editing keys edit; the others act on the dialog.
  if (edit && focused && focused->kind == ControlKind::EntryField) {
    const bool readOnly = (focused->style & res::kEntryReadOnly) != 0;
    const bool changes = key.kind == K::Char || key.kind == K::Backspace || key.kind == K::Delete ||
                         key.kind == K::ClearLine;
    // Refused before OnKey is called, because OnKey would already change the line; keys that only
    // move the cursor still go through.
    if (readOnly && changes)
      return Refuse();
    switch (edit->OnKey(key)) {
      case EditLine::Result::Changed:
        // The input carries the field's whole new text, not the key that was typed.
        return Give(DialogInput::Kind::Type, focused->id, edit->Text());
      case EditLine::Result::Moved:
        return DialogAction{DialogAction::Kind::Redraw, {}};
      case EditLine::Result::Refused:
        return Refuse();
      // This break leaves only the inner switch, so the key goes on to the dialog's keys below.
      case EditLine::Result::NotMine:
        break;
    }
  }

  switch (key.kind) {
    case K::Tab:
    case K::BackTab:
      return MoveTo(view, NextTabStop(view, focus, key.kind == K::BackTab), false);
    case K::Up:
    case K::Left:
    case K::Down:
    case K::Right:
      // Unlike Tab, the arrows pass true for select, so reaching an automatic radio button presses
      // it.
      return MoveTo(view, MoveInGroup(view, focus, key.kind == K::Up || key.kind == K::Left), true);
    case K::Char:
      if (key.ch == ' ') {
        if (focused && focused->kind != ControlKind::EntryField && CanFocus(*focused))
          return Give(DialogInput::Kind::Press, focused->id);
        return DialogAction{};
      }
      return Mnemonic(view, key.ch);
    case K::Alt:
      return Mnemonic(view, key.ch);
    case K::Enter: {
      // The focused push button, else the default one.
      if (focused && focused->kind == ControlKind::PushButton && CanFocus(*focused))
        return Give(DialogInput::Kind::Press, focused->id);
      // Reached when the focus is elsewhere, on a check box for example: Enter then presses the
      // default button and leaves the check box alone.
      const int d = DefaultButton(view);
      if (d < 0)
        return Refuse();
      return Give(DialogInput::Kind::Press, view.controls[static_cast<size_t>(d)].id);
    }
    case K::Escape:
      return Give(DialogInput::Kind::Close);
    case K::F1:
      return Give(DialogInput::Kind::Help);
    default:
      return DialogAction{};
  }
}

}  // namespace talven::ui::term
