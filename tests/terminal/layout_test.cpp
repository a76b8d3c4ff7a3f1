// Where the terminal front end puts the installation's dialogs: every text in place and
// whole on an 80 x 24 terminal, centred dialogs centred, windows kept on the terminal.
#include <gtest/gtest.h>

#include <set>

#include "system/ui/terminal/layout.h"
#include "system/ui/terminal/text.h"
#include "tests/terminal/installation_views.h"

namespace terminal_test {
namespace {

using namespace talven::ui;
using namespace talven::ui::term;
using talven::res::ControlKind;

struct Terminal {
  int rows;
  int cols;
};

class InstallationLayout : public ::testing::TestWithParam<std::tuple<uint16_t, Terminal>> {};

TEST_P(InstallationLayout, EveryTextHasItsOwnRowAndIsShownWhole) {
  const auto [dialogId, terminal] = GetParam();
  const DialogView view = InstallationView(dialogId);
  const DialogPlacement p =
      PlaceDialog(view.pos, kScreenWidth, kScreenHeight, terminal.rows, terminal.cols);
  ASSERT_TRUE(p.fits) << "dialog " << dialogId;
  EXPECT_GE(p.frame.row, 0);
  EXPECT_LE(p.frame.Bottom(), terminal.rows);
  EXPECT_GE(p.frame.col, 0);
  EXPECT_LE(p.frame.Right(), terminal.cols);

  std::set<int> textRows;
  int lastRow = -1;
  for (const ControlView& c : view.controls) {
    const ControlCells cells = PlaceControl(c.pos, view.pos.height);
    const std::string shown = ParseLabel(c.text).text;
    // Inside the client area, row and columns.
    EXPECT_GE(cells.line, 0) << shown;
    EXPECT_LT(cells.line, p.client.rows) << shown;
    EXPECT_GE(cells.box.col, 0) << shown;
    if (c.kind != ControlKind::Static || shown.empty())
      continue;
    // Static text lines: one row each, in the order of the template (top to bottom), and
    // the whole text between its first column and the frame.
    EXPECT_TRUE(textRows.insert(cells.line).second) << "two texts on row " << cells.line;
    EXPECT_GT(cells.line, lastRow) << shown;
    lastRow = cells.line;
    EXPECT_LE(cells.box.col + static_cast<int>(shown.size()), p.client.cols)
        << "\"" << shown << "\" is cut";
  }
  for (const ControlView& c : view.controls) {
    if (c.kind == ControlKind::Static)
      continue;
    // Buttons, fields and group boxes keep off the rows of the texts.
    const ControlCells cells = PlaceControl(c.pos, view.pos.height);
    if (c.kind != ControlKind::GroupBox) {
      EXPECT_EQ(textRows.count(cells.line), 0u) << "control " << c.id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, InstallationLayout,
    ::testing::Combine(::testing::Values(uint16_t{315}, uint16_t{316}, uint16_t{317}),
                       ::testing::Values(Terminal{24, 80}, Terminal{32, 100}, Terminal{50, 132})));

// The controls inside a group box lie between its frame lines, and the push buttons of a
// row do not run into each other.
TEST(InstallationLayout, GroupBoxesHoldTheirControlsAndButtonsStayApart) {
  struct Case {
    uint16_t dialog;
    std::vector<uint16_t> inBox;
    std::vector<uint16_t> buttons;
  };
  for (const Case& k : {Case{316, {503}, {1, 531, 2, 502}}, Case{317, {529, 530}, {1, 2, 502}}}) {
    const DialogView view = InstallationView(k.dialog);
    ControlCells box{};
    for (const ControlView& c : view.controls) {
      if (c.kind == ControlKind::GroupBox)
        box = PlaceControl(c.pos, view.pos.height);
    }
    for (uint16_t id : k.inBox) {
      const ControlCells c = PlaceControl(view.controls[IndexOf(view, id)].pos, view.pos.height);
      EXPECT_GT(c.line, box.box.row) << id;
      EXPECT_LT(c.line, box.box.Bottom() - 1) << id;
      EXPECT_GT(c.box.col, box.box.col) << id;
      EXPECT_LT(c.box.Right(), box.box.Right()) << id;
    }
    int right = -1;
    for (uint16_t id : k.buttons) {
      const ControlCells c = PlaceControl(view.controls[IndexOf(view, id)].pos, view.pos.height);
      EXPECT_GT(c.box.col, right) << "button " << id << " runs into the one before";
      right = c.box.Right() - 1;
    }
  }
}

TEST(DialogPlacement, ACentredDialogIsCentredOnAnyTerminal) {
  const TvWindowPos centred{222, 244, 580, 280};  // 290 x 140 units in the screen's middle
  for (const Terminal t :
       {Terminal{24, 80}, Terminal{25, 81}, Terminal{32, 100}, Terminal{60, 200}}) {
    const DialogPlacement p = PlaceDialog(centred, 1024, 768, t.rows, t.cols);
    EXPECT_EQ(p.frame.cols, 75);
    EXPECT_EQ(p.frame.rows, 20);
    EXPECT_LE(std::abs(p.frame.col - (t.cols - p.frame.Right())), 1) << t.cols;
    EXPECT_LE(std::abs(p.frame.row - (t.rows - p.frame.Bottom())), 1) << t.rows;
    EXPECT_EQ(p.client.row, p.frame.row + 1);
    EXPECT_EQ(p.client.col, p.frame.col + 1);
  }
}

TEST(DialogPlacement, KeepsItsDistanceFromTheCentreAndStaysOnTheTerminal) {
  // 160 pixels right of the centre and 64 above it: 20 columns right, 4 rows up.
  const DialogPlacement moved = PlaceDialog({382, 308, 580, 280}, 1024, 768, 50, 160);
  const DialogPlacement centred = PlaceDialog({222, 244, 580, 280}, 1024, 768, 50, 160);
  EXPECT_EQ(moved.frame.col - centred.frame.col, 20);
  EXPECT_EQ(moved.frame.row - centred.frame.row, -4);
  // At the screen's lower-left corner: on the terminal, at its lower-left corner.
  const DialogPlacement corner = PlaceDialog({0, 0, 580, 280}, 1024, 768, 24, 80);
  EXPECT_TRUE(corner.fits);
  EXPECT_EQ(corner.frame.col, 0);
  EXPECT_EQ(corner.frame.Bottom(), 24);
  // Far off the screen: still wholly on the terminal.
  const DialogPlacement off = PlaceDialog({5000, -900, 580, 280}, 1024, 768, 24, 80);
  EXPECT_EQ(off.frame.Right(), 80);
  EXPECT_EQ(off.frame.Bottom(), 24);
}

TEST(DialogPlacement, ATerminalTooSmallIsSaidToBe) {
  const TvWindowPos centred{222, 244, 580, 280};
  EXPECT_FALSE(PlaceDialog(centred, 1024, 768, 24, 74).fits);
  EXPECT_FALSE(PlaceDialog(centred, 1024, 768, 19, 80).fits);
  EXPECT_TRUE(PlaceDialog(centred, 1024, 768, 20, 75).fits);
}

TEST(ControlPlacement, RowsCountDownFromTheTopAndColumnsAreFourUnits) {
  // A 290 x 140 unit client: a text 8 units high whose top edge is 6 units below the top,
  // and one 8 units lower, land on consecutive rows.
  const ControlCells first = PlaceControl({20, 252, 544, 16}, 280);
  const ControlCells second = PlaceControl({20, 236, 544, 16}, 280);
  EXPECT_EQ(first.line, 1);
  EXPECT_EQ(second.line, 2);
  EXPECT_EQ(first.box.col, 2);    // 10 units: 2.5 columns, the half rounded down
  EXPECT_EQ(first.box.cols, 68);  // 272 units
  // Left of the dialog's edge: negative columns, not folded onto the edge.
  EXPECT_EQ(PlaceControl({-24, 0, 16, 16}, 280).box.col, -3);
}

}  // namespace
}  // namespace terminal_test
