// The graphical front end's pieces that need no display: where a window goes on the real
// screen, what a key is to the dialogs' keyboard rules, mnemonic labels; and kelmaris-host's
// choice of front end.
#include <gtest/gtest.h>

#include "apps/kelmaris-host/frontend_setup.h"
#include "system/gui/dosbox_window.h"
#include "system/gui/frame.h"
#include "system/gui/keys.h"
#include "tests/support/child_process.h"

namespace gui_test {
namespace {

using talven::ui::gui::FrameWidths;
using talven::ui::gui::PlaceOnScreen;
using talven::ui::gui::Point;
using K = talven::ui::term::Key::Kind;

TEST(Placement, WindowsOnTheRealScreen) {
  const FrameWidths frame{2, 22, 2, 2};
  struct Case {
    const char* what;
    TvWindowPos pos;  // on the 1024 x 768 machine screen, lower-left corners
    int realWidth, realHeight;
    Point client;  // top-left corner of the client area on the real screen
  };
  const Case cases[] = {
      // Dialog 317 as the module centres it: the same place on a screen of that size.
      {"317 on 1024x768", {222, 244, 580, 280}, 1024, 768, {222, 244}},
      {"315 on 1024x768", {272, 324, 480, 120}, 1024, 768, {272, 324}},
      // A larger screen has the machine's screen in its middle.
      {"317 on 1920x1080", {222, 244, 580, 280}, 1920, 1080, {222 + 448, 244 + 156}},
      // The module's placement is kept even where it leaves the machine's screen.
      {"off the left edge", {-16, 284, 1040, 200}, 1024, 768, {-16, 284}},
      // A smaller screen: the distance from the centre is kept...
      {"317 on 800x600", {222, 244, 580, 280}, 800, 600, {110, 160}},
      // ...unless the frame would leave the screen: moved back onto it, title bar first.
      {"low on 800x600", {222, 0, 580, 280}, 800, 600, {110, 318}},
      {"high on 800x600", {222, 488, 580, 280}, 800, 600, {110, 22}},
      {"wider than 640x480", {0, 0, 700, 100}, 640, 480, {2, 378}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Point p = PlaceOnScreen(c.pos, 1024, 768, c.realWidth, c.realHeight, frame);
    EXPECT_EQ(p.x, c.client.x);
    EXPECT_EQ(p.y, c.client.y);
  }
}

GdkEventKey Event(guint keyval, guint state = 0) {
  GdkEventKey e{};
  e.type = GDK_KEY_PRESS;
  e.keyval = keyval;
  e.state = state;
  return e;
}

// The help viewer's place beside its owner: the first side with room, never over it, and
// below it (moved onto the screen) when no side has room.
TEST(Placement, BesideTheOwner) {
  using talven::ui::gui::PlaceBeside;
  using talven::ui::gui::Rect;
  const FrameWidths frame{2, 22, 2, 2};
  const Rect dialog316{220, 222, 584, 304};  // 316's frame on a 1024 x 768 screen
  struct Case {
    int screenWidth, screenHeight;
    Rect owner;
    int wantedWidth, wantedHeight;
    Rect expected;  // the client area
  };
  const Case cases[] = {
      // Below: 242 pixels there, the panel's 300 made smaller to fit, lined up on the left.
      {1024, 768, dialog316, 520, 300, Rect{222, 552, 520, 214}},
      // A tall owner: beside it, on the right, at its top.
      {1024, 768, Rect{10, 10, 500, 740}, 400, 300, Rect{516, 32, 400, 300}},
      // Room only above.
      {1024, 768, Rect{0, 500, 1024, 268}, 520, 300, Rect{2, 194, 520, 300}},
      // Room only on the left.
      {1024, 768, Rect{600, 0, 424, 768}, 520, 300, Rect{74, 22, 520, 300}},
      // No side with 320 x 150: below the owner, moved onto the screen.
      {640, 480, Rect{0, 0, 640, 400}, 520, 300, Rect{2, 178, 520, 300}},
  };
  for (const Case& c : cases) {
    const Rect r = PlaceBeside(c.owner, c.wantedWidth, c.wantedHeight, 320, 150, c.screenWidth,
                               c.screenHeight, frame);
    SCOPED_TRACE(std::to_string(c.owner.x) + "," + std::to_string(c.owner.y));
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
    const Rect outer{r.x - 2, r.y - 22, r.width + 4, r.height + 24};
    if (c.screenWidth == 1024) {
      EXPECT_FALSE(outer.Overlaps(c.owner));
    }
  }
}

// DOSBox's 640 x 400 window and dialog 315 (its frame at 270, 302 on 1024 x 768, the
// machine's screen centred on larger ones), on screens of several sizes, with and without a
// window manager's frame: never one over the other (the status lines' room below 315
// included) where the screen can hold both, both on the screen.
TEST(Placement, DosboxWindowBesideDialog315) {
  using talven::ui::gui::PlaceSession;
  using talven::ui::gui::Rect;
  struct Case {
    int screenWidth, screenHeight;
    FrameWidths deco;
    bool ownerMoves;
  };
  const Case cases[] = {
      {1024, 768, {0, 0, 0, 0}, true},    // no room beside 315: it moves up
      {1024, 768, {1, 20, 1, 1}, true},   // openbox's frame
      {1600, 1200, {0, 0, 0, 0}, false},  // room below 315 where it is
      {1280, 1024, {1, 20, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    const Rect home{(c.screenWidth - 1024) / 2 + 270, (c.screenHeight - 768) / 2 + 302, 484, 144};
    // Status strips of three lines, and of five (a long line wrapped twice).
    for (const int statusRoom : {64, 100}) {
      SCOPED_TRACE("status strip " + std::to_string(statusRoom));
      const auto places =
          PlaceSession(home, statusRoom, 640, 400, c.deco, c.screenWidth, c.screenHeight);
      const Rect owner{places.owner.x, places.owner.y, home.width, home.height + statusRoom};
      EXPECT_FALSE(places.dosbox.Overlaps(owner));
      EXPECT_EQ(places.owner.x != home.x || places.owner.y != home.y, c.ownerMoves);
      for (const Rect& r : {places.dosbox, owner}) {
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, c.screenWidth);
        EXPECT_LE(r.y + r.height, c.screenHeight);
      }
    }
  }
  // A screen too small for both (640 x 480): DOSBox's window at the top, 315 at the bottom,
  // its whole strip on the screen.
  for (const int statusRoom : {64, 100}) {
    const auto small = PlaceSession(Rect{78, 158, 484, 144}, statusRoom, 640, 400, {}, 640, 480);
    EXPECT_EQ(small.dosbox.x, 0);
    EXPECT_EQ(small.dosbox.y, 0);
    EXPECT_EQ(small.owner.y, 480 - 144 - statusRoom);
  }
}

// DOSBox's title: the program it names, the title the front end gives it instead, and
// whether the program is one that asks a person.
TEST(DosboxWindow, TitlesAndPrograms) {
  using talven::ui::gui::DosboxWindow;
  struct Case {
    const char* title;
    const char* program;
    std::optional<std::string> ours;
    bool person;
  };
  const Case cases[] = {
      {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program:   MONSEL", "MONSEL",
       "TALVEN machine: DOS session - MONSEL", true},
      {"DOSBox 0.74-3, CPU speed: max 100% cycles, Frameskip  0, Program:   DOSBOX", "DOSBOX",
       "TALVEN machine: DOS session", false},
      {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program:     SVGA", "SVGA",
       "TALVEN machine: DOS session - SVGA", false},
      {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program:    MOUNT", "MOUNT",
       "TALVEN machine: DOS session - MOUNT", false},
      {"TALVEN machine: DOS session - MONSEL", "MONSEL", std::nullopt, true},
      {"TALVEN machine: DOS session", "", std::nullopt, false},
      {"", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(DosboxWindow::ProgramOf(c.title), c.program);
    EXPECT_EQ(DosboxWindow::TitleFor(c.title), c.ours);
    EXPECT_EQ(DosboxWindow::TakesThePerson(DosboxWindow::ProgramOf(c.title)), c.person);
  }
}

TEST(Keys, TheToolkitsKeysAsTheDialogRulesKnowThem) {
  struct Case {
    guint keyval;
    guint state;
    K kind;
    int ch;
  };
  const Case cases[] = {
      {GDK_KEY_Tab, 0, K::Tab, 0},
      {GDK_KEY_Tab, GDK_SHIFT_MASK, K::BackTab, 0},
      {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, K::BackTab, 0},
      {GDK_KEY_Return, 0, K::Enter, 0},
      {GDK_KEY_KP_Enter, 0, K::Enter, 0},
      {GDK_KEY_Escape, 0, K::Escape, 0},
      {GDK_KEY_F1, 0, K::F1, 0},
      {GDK_KEY_Down, 0, K::Down, 0},
      {GDK_KEY_KP_Left, 0, K::Left, 0},
      {GDK_KEY_BackSpace, 0, K::Backspace, 0},
      {GDK_KEY_o, GDK_MOD1_MASK, K::Alt, 'o'},
      {GDK_KEY_u, GDK_CONTROL_MASK, K::ClearLine, 0},
      {GDK_KEY_space, 0, K::Char, ' '},
      {GDK_KEY_backslash, 0, K::Char, '\\'},
      {GDK_KEY_A, GDK_SHIFT_MASK, K::Char, 'A'},
      // A character of code page 850 beyond ASCII: its byte there.
      {GDK_KEY_udiaeresis, 0, K::Char, 0x81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gdk_keyval_name(c.keyval));
    const std::optional<talven::ui::term::Key> key =
        talven::ui::gui::KeyOf(Event(c.keyval, c.state));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind, c.kind);
    EXPECT_EQ(key->ch, c.ch);
  }
  // Keys that mean nothing to a window: a modifier alone, a character code page 850
  // lacks, Ctrl with another letter.
  for (const GdkEventKey& e :
       {Event(GDK_KEY_Shift_L), Event(GDK_KEY_EuroSign), Event(GDK_KEY_x, GDK_CONTROL_MASK)})
    EXPECT_FALSE(talven::ui::gui::KeyOf(e)) << gdk_keyval_name(e.keyval);
}

TEST(Keys, MnemonicLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"~OK", "_OK"},
      {"Cancel", "Cancel"},
      {"Sa~ve as", "Sa_ve as"},
      {"A_B", "A__B"},        // the text's own underscore stays one
      {"~~Tilde", "~Tilde"},  // "~~" stands for a tilde
      {"\x81"
       "ber",
       "\xC3\xBC"
       "ber"},  // code page 850 to UTF-8
  };
  for (const auto& [marked, label] : cases)
    EXPECT_EQ(talven::ui::gui::MnemonicLabel(marked), label) << marked;
}

TEST(FrontEndChoice, WhatTheHostTakes) {
  talven::MachineConfig plain;
  plain.answers = "answers.txt";
  talven::MachineConfig named = plain;
  named.frontend = "terminal";
  talven::MachineConfig asksNothing = plain;
  asksNothing.frontend = "none";
  const std::filesystem::path mine = "/tmp/mine.txt";
  struct Case {
    const char* what;
    const talven::MachineConfig* machine;
    std::optional<std::filesystem::path> answers;
    std::string requested;
    kelhost::Surroundings around;
    std::string kind;
    std::filesystem::path answersTaken;
    bool demo = false;
  };
  const Case cases[] = {
      {"a display", &plain, {}, "", {true, true}, "gui", ""},
      {"a display, no terminal", &plain, {}, "", {false, true}, "gui", ""},
      {"a terminal without a display", &plain, {}, "", {true, false}, "terminal", ""},
      // Without a person to ask: the demo runs the machine's answers, any other command
      // asks nothing.
      {"neither, the demo", &plain, {}, "", {false, false}, "script", "answers.txt", true},
      {"neither", &plain, {}, "", {false, false}, "none", ""},
      {"an answers file, with a display", &plain, mine, "", {true, true}, "script", mine},
      {"the machine names one", &named, {}, "", {false, true}, "terminal", "answers.txt"},
      // A machine that must never ask, even in a terminal (its answers are not used).
      {"the machine names none", &asksNothing, {}, "", {true, true}, "none", "answers.txt"},
      {"--frontend none", &plain, {}, "none", {true, true}, "none", ""},
      {"--frontend gui", &named, mine, "gui", {false, false}, "gui", ""},
      {"--frontend script", &plain, {}, "script", {true, true}, "script", "answers.txt"},
      {"--frontend script --answers", &plain, mine, "script", {true, true}, "script", mine},
      {"--frontend terminal", &plain, {}, "terminal", {false, true}, "terminal", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kelhost::FrontEndChoice choice =
        kelhost::DecideFrontEnd(*c.machine, c.answers, c.requested, c.around, c.demo);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.answers, c.answersTaken);
  }
}

// The toolkit is loaded only by a run that chooses the graphical front end: the dynamic
// loader's own account of what it loaded says so.
TEST(Loading, OnlyTheGraphicalFrontEndLoadsTheToolkit) {
  const std::vector<std::string> env = {
      "LD_DEBUG=libs", "DISPLAY=", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"};
  const testsupport::ChildResult script =
      testsupport::RunChild(KELMARIS_HOST_PATH, {"demo", "--frontend", "script"}, 120, env);
  EXPECT_EQ(script.exitStatus, 0) << script.err.substr(script.err.size() - 2000);
  EXPECT_NE(script.out.find("result 0"), std::string::npos);
  EXPECT_NE(script.err.find("libtalven.so"), std::string::npos) << "no loader account";
  EXPECT_EQ(script.err.find("libgtk-3.so"), std::string::npos);

  // Without a display the graphical front end cannot start: the host says so and calls
  // nothing; its object and the toolkit were loaded for the attempt.
  const testsupport::ChildResult gui =
      testsupport::RunChild(KELMARIS_HOST_PATH, {"demo", "--frontend", "gui"}, 120, env);
  EXPECT_EQ(gui.exitStatus, 2);
  EXPECT_NE(gui.err.find("the graphical front end cannot start: cannot open the display"),
            std::string::npos)
      << gui.err.substr(gui.err.size() > 3000 ? gui.err.size() - 3000 : 0);
  EXPECT_NE(gui.err.find("libtalven-gui.so"), std::string::npos);
  EXPECT_NE(gui.err.find("libgtk-3.so"), std::string::npos);
  EXPECT_EQ(gui.out.find("result"), std::string::npos);
}

}  // namespace
}  // namespace gui_test
