/*
 * Works out which control a key leads to, from the order, styles and state of the controls in a
 * DialogView. The functions only return an index and change nothing, so moving the focus is up to
 * the caller. CanFocus is the common test that a control must pass to be a target, and GroupOf
 * gives the range for both the arrow keys and the radio button rules of Tab.
 */
#include "system/ui/terminal/focus.h"

#include <cctype>

#include "system/ui/terminal/text.h"

namespace talven::ui::term {

namespace {

using res::ControlKind;

int Count(const DialogView& view) {
  return static_cast<int>(view.controls.size());
}

const ControlView& At(const DialogView& view, int index) {
  return view.controls[static_cast<size_t>(index)];
}

bool StartsGroup(const ControlView& c) {
  return (c.style & res::kStyleGroup) != 0;
}

bool IsTabStop(const ControlView& c) {
  return (c.style & res::kStyleTabStop) != 0;
}

// In a group of radio buttons, Tab lands on the one that is set.
int CheckedInGroup(const DialogView& view, int index) {
  if (At(view, index).kind != ControlKind::RadioButton)
    return index;
  const Group g = GroupOf(view, index);
  // A set button that is hidden or disabled is passed over, and Tab then stays with the control it
  // had found.
  for (int i = g.first; i < g.last; ++i) {
    const ControlView& c = At(view, i);
    if (c.kind == ControlKind::RadioButton && c.checked && CanFocus(c))
      return i;
  }
  return index;
}

}  // namespace

bool CanFocus(const ControlView& control) {
  if (!control.visible || !control.enabled)
    return false;
  switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::EntryField:
      return true;
    default:
      return false;
  }
}

int FocusIndex(const DialogView& view) {
  for (int i = 0; i < Count(view); ++i) {
    if (At(view, i).handle == view.focus)
      return i;
  }
  return -1;
}

Group GroupOf(const DialogView& view, int index) {
  // The end starts after index, so a control that starts a group does not end its own. With group
  // starts at 0 and 3 among 5 controls, index 1 gives [0, 3) and index 3 gives [3, 5). The index
  // must be a valid one.
  Group g{index, index + 1};
  while (g.first > 0 && !StartsGroup(At(view, g.first)))
    --g.first;
  while (g.last < Count(view) && !StartsGroup(At(view, g.last)))
    ++g.last;
  return g;
}

int NextTabStop(const DialogView& view, int from, bool backwards) {
  const int n = Count(view);
  if (n == 0)
    return -1;
  bool anyTabStop = false;
  for (const ControlView& c : view.controls)
    anyTabStop = anyTabStop || (CanFocus(c) && IsTabStop(c));
  // A radio button's group is moved through with the arrows; Tab leaves it.
  Group own{-1, -1};
  if (from >= 0 && At(view, from).kind == ControlKind::RadioButton)
    own = GroupOf(view, from);
  // Adding n - 1 is one step back modulo n without a negative remainder: with 5 controls, from 0
  // to (0 + 4) % 5 = 4.
  const int step = backwards ? n - 1 : 1;
  // Without a focus, the start is chosen so that the first step lands on control 0, or on the last
  // one when going backwards.
  int i = from < 0 ? (backwards ? 0 : n - 1) : from;
  for (int tries = 0; tries < n; ++tries) {
    i = (i + step) % n;
    const ControlView& c = At(view, i);
    if (!CanFocus(c) || (anyTabStop && !IsTabStop(c)))
      continue;
    // For anything but a radio button, own is {-1, -1} and excludes no index.
    if (i >= own.first && i < own.last)
      continue;
    return CheckedInGroup(view, i);
  }
  // Only the control's own group has tab stops: stay in it.
  return from >= 0 && CanFocus(At(view, from)) ? from : -1;
}

int MoveInGroup(const DialogView& view, int from, bool backwards) {
  if (from < 0)
    return -1;
  const Group g = GroupOf(view, from);
  const int size = g.last - g.first;
  for (int k = 1; k < size; ++k) {
    // k stays below size, so the control itself is never the answer. In a group of 3, going back
    // from the first gives offset 2, the last one.
    const int offset = backwards ? size - k : k;
    const int i = g.first + (from - g.first + offset) % size;
    if (CanFocus(At(view, i)))
      return i;
  }
  return -1;
}

int DefaultButton(const DialogView& view) {
  for (int i = 0; i < Count(view); ++i) {
    const ControlView& c = At(view, i);
    if (c.kind == ControlKind::PushButton && (c.style & res::kButtonDefault) && CanFocus(c))
      return i;
  }
  return -1;
}

int MnemonicControl(const DialogView& view, char letter) {
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // Zero is no letter and must not be compared with the mnemonics.
  if (wanted == 0)
    return -1;
  for (int i = 0; i < Count(view); ++i) {
    const ControlView& c = At(view, i);
    // A match that cannot take the focus, such as a disabled button, does not end the search: a
    // later control with the same letter can still be found.
    if (!c.visible || MnemonicOf(c.text) != wanted)
      continue;
    if (CanFocus(c))
      return i;
    if (c.kind == ControlKind::Static || c.kind == ControlKind::GroupBox) {
      // A label's mnemonic goes to the control that it labels: the next one.
      for (int j = i + 1; j < Count(view); ++j) {
        if (CanFocus(At(view, j)))
          return j;
      }
    }
  }
  return -1;
}

}  // namespace talven::ui::term
