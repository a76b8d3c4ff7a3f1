// The keyboard in the installation's dialogs: focus order, groups, mnemonics, the default
// button, and editing an entry field.
#include <gtest/gtest.h>

#include "system/ui/terminal/dialog_keys.h"
#include "system/ui/terminal/focus.h"
#include "tests/terminal/installation_views.h"

namespace terminal_test {
namespace {

using namespace talven::ui;
using namespace talven::ui::term;
using K = Key::Kind;
using In = DialogInput::Kind;

// Sets the focus by control id, where the view keeps a handle. The id must exist in view, since
// the -1 from IndexOf is no valid index.
void FocusOn(DialogView& view, uint16_t id) {
  view.focus = view.controls[static_cast<size_t>(IndexOf(view, id))].handle;
}

// Turns an index back into an id, with 0 for no control, so that a failed move and a real target
// can be compared in one expression.
uint16_t IdAt(const DialogView& view, int index) {
  return index < 0 ? 0 : view.controls[static_cast<size_t>(index)].id;
}

TEST(FocusOrder, TabGoesFromTabStopToTabStopAndLeavesARadioGroup) {
  DialogView v317 = InstallationView(317);
  DialogView v316 = InstallationView(316);
  struct Case {
    DialogView* view;
    int from;  // control id, 0: the dialog has the focus
    bool backwards;
    uint16_t to;
  };
  // In 317, Tab from 1 goes to 529 and not to button 2, and backwards from 530 it goes to 1 and
  // not to 529: a group counts as one stop. Past the last stop it wraps round, as from 531 to 503
  // in 316.
  const Case cases[] = {
      {&v317, 0, false, 529},   {&v317, 529, false, 1},   {&v317, 1, false, 529},
      {&v317, 530, true, 1},    {&v317, 2, false, 529},   {&v316, 503, false, 1},
      {&v316, 1, false, 531},   {&v316, 531, false, 503}, {&v316, 503, true, 531},
      {&v316, 502, false, 503},
  };
  for (const Case& c : cases) {
    // 0 stands for the dialog itself and becomes -1, the index for no control.
    const int from = c.from ? IndexOf(*c.view, static_cast<uint16_t>(c.from)) : -1;
    EXPECT_EQ(IdAt(*c.view, NextTabStop(*c.view, from, c.backwards)), c.to)
        << c.view->id << " from " << c.from;
  }
  // Into a group of radio buttons: the one that is set.
  v317.controls[static_cast<size_t>(IndexOf(v317, 530))].checked = true;
  // With 530 checked, Tab from 1 lands there; the same step in the table gave 529 while neither
  // button was set.
  EXPECT_EQ(IdAt(v317, NextTabStop(v317, IndexOf(v317, 1), false)), 530);
}

TEST(FocusOrder, ArrowsMoveWithinTheGroupRoundAgain) {
  const DialogView v316 = InstallationView(316);
  // Forwards the ring is 531, 2, 502 and back to 531; one step backwards from 531 therefore gives
  // 502.
  EXPECT_EQ(IdAt(v316, MoveInGroup(v316, IndexOf(v316, 531), false)), 2);
  EXPECT_EQ(IdAt(v316, MoveInGroup(v316, IndexOf(v316, 2), false)), 502);
  EXPECT_EQ(IdAt(v316, MoveInGroup(v316, IndexOf(v316, 502), false)), 531);
  EXPECT_EQ(IdAt(v316, MoveInGroup(v316, IndexOf(v316, 531), true)), 502);
  // OK is a group of its own; the entry field shares its group with the frame only.
  EXPECT_EQ(MoveInGroup(v316, IndexOf(v316, 1), false), -1);
  EXPECT_EQ(MoveInGroup(v316, IndexOf(v316, 503), false), -1);
  const DialogView v317 = InstallationView(317);
  EXPECT_EQ(IdAt(v317, MoveInGroup(v317, IndexOf(v317, 529), false)), 530);
  EXPECT_EQ(IdAt(v317, MoveInGroup(v317, IndexOf(v317, 1), true)), 502);
}

TEST(FocusOrder, HiddenAndDisabledControlsAreSkipped) {
  DialogView v316 = InstallationView(316);
  v316.controls[static_cast<size_t>(IndexOf(v316, 531))].enabled = false;
  v316.controls[static_cast<size_t>(IndexOf(v316, 2))].visible = false;
  // 531 would be next after 1 but is disabled, so Tab goes on to 503.
  EXPECT_EQ(IdAt(v316, NextTabStop(v316, IndexOf(v316, 1), false)), 503);
  // With 531 and 2 out of the ring, 502 is alone and has nowhere to move.
  EXPECT_EQ(MoveInGroup(v316, IndexOf(v316, 502), false), -1);
  EXPECT_EQ(DefaultButton(v316), IndexOf(v316, 1));
  v316.controls[static_cast<size_t>(IndexOf(v316, 1))].enabled = false;
  // No other button steps in for a disabled default one.
  EXPECT_EQ(DefaultButton(v316), -1);
}

// One key pressed with the focus on a given control, and what must come of it. The fields input
// and control are compared only when action is Input; in the row that expects None they play no
// part.
struct KeyCase {
  uint16_t dialog;
  uint16_t focus;
  Key key;
  DialogAction::Kind action;
  In input;
  uint16_t control;
};

class DialogKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeys, KeyGivesInput) {
  const KeyCase& c = GetParam();
  DialogView view = InstallationView(c.dialog);
  FocusOn(view, c.focus);
  // No EditLine is passed, as none of the rows puts the focus on an entry field; a character is
  // therefore a mnemonic or the space bar, not typing.
  const DialogAction a = MapDialogKey(view, nullptr, c.key);
  ASSERT_EQ(a.kind, c.action);
  if (a.kind == DialogAction::Kind::Input) {
    EXPECT_EQ(a.input.kind, c.input);
    EXPECT_EQ(a.input.controlId, c.control);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(
        // Arrows in a group of automatic radio buttons move and set.
        KeyCase{317, 529, {K::Down}, DialogAction::Kind::Input, In::Press, 530},
        KeyCase{317, 530, {K::Up}, DialogAction::Kind::Input, In::Press, 529},
        // Among push buttons they only move.
        KeyCase{317, 1, {K::Right}, DialogAction::Kind::Input, In::Focus, 2},
        KeyCase{317, 529, {K::Char, ' '}, DialogAction::Kind::Input, In::Press, 529},
        KeyCase{317, 2, {K::Char, ' '}, DialogAction::Kind::Input, In::Press, 2},
        // Enter: the focused push button, else the default one.
        KeyCase{317, 529, {K::Enter}, DialogAction::Kind::Input, In::Press, 1},
        KeyCase{317, 2, {K::Enter}, DialogAction::Kind::Input, In::Press, 2},
        KeyCase{317, 502, {K::Enter}, DialogAction::Kind::Input, In::Press, 502},
        KeyCase{317, 529, {K::Escape}, DialogAction::Kind::Input, In::Close, 0},
        KeyCase{317, 529, {K::F1}, DialogAction::Kind::Input, In::Help, 0},
        KeyCase{317, 529, {K::Alt, 'o'}, DialogAction::Kind::Input, In::Press, 1},
        KeyCase{317, 529, {K::Char, 'O'}, DialogAction::Kind::Input, In::Press, 1},
        KeyCase{317, 529, {K::Alt, 'z'}, DialogAction::Kind::None, In::Close, 0},
        KeyCase{317, 1, {K::Tab}, DialogAction::Kind::Input, In::Focus, 529},
        KeyCase{316, 1, {K::BackTab}, DialogAction::Kind::Input, In::Focus, 503}));

TEST(DialogKeys, AnEntryFieldEditsItsTextAndLeavesTheOtherKeysToTheDialog) {
  DialogView view = InstallationView(316);
  FocusOn(view, 503);
  ControlView& field = view.controls[static_cast<size_t>(IndexOf(view, 503))];
  field.textLimit = 250;
  field.text = "A:\\";
  EditLine edit;
  // Sync hands the editor the field's text and limit, and must come before the first key.
  edit.Sync(field.text, field.textLimit);
  // The text the field was given is selected: the first character replaces it.
  DialogAction a = MapDialogKey(view, &edit, Key{K::Char, 'C'});
  ASSERT_EQ(a.kind, DialogAction::Kind::Input);
  EXPECT_EQ(a.input.kind, In::Type);
  EXPECT_EQ(a.input.controlId, 503);
  EXPECT_EQ(a.input.text, "C");
  field.text = a.input.text;
  for (char ch : std::string(":\\UTIL"))
    a = MapDialogKey(view, &edit, Key{K::Char, ch});
  // Each Type input carries the whole text, not the single key, so checking the last of the six
  // actions is enough. The field itself still holds "C" here: the text comes from edit.
  EXPECT_EQ(a.input.text, "C:\\UTIL");
  // Moving the cursor changes no text, so the dialog gets no input, only a redraw. Delete then
  // takes the C at the start.
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Home}).kind, DialogAction::Kind::Redraw);
  a = MapDialogKey(view, &edit, Key{K::Delete});
  EXPECT_EQ(a.input.text, ":\\UTIL");
  // Space types a blank here; Enter, Alt+O and Tab act on the dialog.
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Char, ' '}).input.text, " :\\UTIL");
  a = MapDialogKey(view, &edit, Key{K::Enter});
  EXPECT_EQ(a.input.kind, In::Press);
  EXPECT_EQ(a.input.controlId, 1);
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Alt, 'o'}).input.controlId, 1);
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Tab}).input.kind, In::Focus);
  // The letter O alone is typed, not OK.
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Char, 'O'}).input.kind, In::Type);
}

TEST(DialogKeys, AFullEntryFieldRefusesMoreAndAReadOnlyOneAnyChange) {
  DialogView view = InstallationView(316);
  FocusOn(view, 503);
  ControlView& field = view.controls[static_cast<size_t>(IndexOf(view, 503))];
  EditLine edit;
  edit.Sync("abc", 3);
  // End drops the selection made by Sync. Without it, d would replace the three selected
  // characters and stay within the limit of 3.
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::End}).kind, DialogAction::Kind::Redraw);
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Char, 'd'}).kind, DialogAction::Kind::Refuse);
  // Read-only is taken from the control's style, which MapDialogKey sees in view; edit is not
  // told. Cursor keys such as Left still work.
  field.style |= talven::res::kEntryReadOnly;
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Backspace}).kind, DialogAction::Kind::Refuse);
  EXPECT_EQ(MapDialogKey(view, &edit, Key{K::Left}).kind, DialogAction::Kind::Redraw);
}

TEST(EditLine, ScrollsToKeepTheCursorInView) {
  EditLine edit;
  const std::string longText(100, 'x');
  edit.Sync(longText + "END", 250);
  // The text is 103 characters long and the cursor stands behind the last one, at 103. To show it
  // in the last of 20 cells, the first visible character must be 103 - 19 = 84.
  EditLine::View v = edit.Scroll(20);
  // The cursor at the end, after the last character, in the last cell.
  EXPECT_EQ(v.first, 103u - 19u);
  EXPECT_TRUE(v.moreLeft);
  EXPECT_FALSE(v.moreRight);
  edit.OnKey(Key{K::Home});
  v = edit.Scroll(20);
  EXPECT_EQ(v.first, 0u);
  EXPECT_FALSE(v.moreLeft);
  EXPECT_TRUE(v.moreRight);
  // A text that fits is never scrolled.
  edit.Sync("short", 250);
  EXPECT_EQ(edit.Scroll(20).first, 0u);
}

}  // namespace
}  // namespace terminal_test
