// Keyboard focus in a dialog, as the terminal front end moves it: Tab and Shift+Tab from
// tab stop to tab stop, the arrow keys within a group, mnemonics, the default button.
// Indexes count the controls of a DialogView in template order; -1 is none.
#pragma once

#include "system/ui/frontend_interface.h"

namespace talven::ui::term {

// Whether the control can have the keyboard focus: a visible, enabled button or entry
// field (a read-only entry field too: its text can be scrolled).
bool CanFocus(const ControlView& control);

// The control that has the focus, -1 when the dialog itself (or nothing) has it.
int FocusIndex(const DialogView& view);

// The controls [first, last) of the group that control index belongs to: from the last
// control at or before it that starts a group up to the next one that does.
struct Group {
  int first = 0;
  int last = 0;
};
Group GroupOf(const DialogView& view, int index);

// Tab (backwards: Shift+Tab) from control from: the next control that can take the focus
// and has a tab stop (when none has one, every control that can take the focus counts),
// in template order and round again; a radio button's own group is left, and in a group
// of radio buttons the one that is set is chosen. -1 when there is none.
int NextTabStop(const DialogView& view, int from, bool backwards);

// An arrow key from control from: the next (backwards: previous) control of its group
// that can take the focus, round within the group; -1 when there is no other.
int MoveInGroup(const DialogView& view, int from, bool backwards);

// The push button that Enter presses when the focus is not on a push button: the first
// visible, enabled one with the default style. -1 when there is none.
int DefaultButton(const DialogView& view);

// The control that Alt+letter acts on: the one that can take the focus and whose text marks
// letter as its mnemonic; for a static text or group box that marks it, the first control
// after it that can take the focus. letter compares without regard to case. -1 for none.
int MnemonicControl(const DialogView& view, char letter);

}  // namespace talven::ui::term
