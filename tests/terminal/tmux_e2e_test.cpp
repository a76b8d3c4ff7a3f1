// kelmaris-host's demo driven in a terminal, as a person would: tmux runs it, the keys go
// in with send-keys and the screen comes back with capture-pane. The demo runs on its fresh
// copy of the sample machine (with DOSBox, headless), or on a copy of that machine whose
// DOS session is a small script, where a test must hold dialog 315 on the screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/machine_toml.h"
#include "tests/support/scripted_sample.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_lines.h"
#include "tests/terminal/tmux_session.h"

namespace terminal_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testsupport::ReadFile;

// Static texts of the installation's dialogs, top to bottom.
const std::vector<std::string> k317Texts = {
    "Some display adapters include a utility which is used to select",
    "the type of monitor attached to your system.",
    "You may need to use this utility to configure your monitor",
    "before installing high-resolution display drivers.",
    "Select Help for information on when this utility must be used.",
    "Install Using Defaults for Monitor Type",
    "Install Using Display Adapter Utility Program",
};
const std::vector<std::string> k316Texts = {
    "Enter the drive, directory, and full name of your display adapter",
    "monitor selection utility program.  If it is located on diskette,",
    "insert the diskette before selecting OK.",
    "After selecting OK, the utility program will start.",
    "Utility Location",
};
const std::vector<std::string> k315Texts = {
    "Determining hardware configuration.  Your monitor",
    "might go blank.  The installation program will",
    "continue after the  display tests are completed.",
    "Please wait...",
};

// Each text whole on a row of its own, in the given order, the first sameColumn of them
// (the left-aligned static texts) starting in one column.
void ExpectInPlace(const std::vector<std::string>& screen, const std::vector<std::string>& texts,
                   size_t sameColumn, const std::string& whole) {
  int lastRow = -1;
  size_t column = std::string::npos;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::vector<std::string> below(screen.begin() + (lastRow + 1), screen.end());
    const int found = RowOf(below, texts[i]);
    ASSERT_GE(found, 0) << "\"" << texts[i] << "\" is not on the screen whole, below row "
                        << lastRow << ":\n"
                        << whole;
    const int row = lastRow + 1 + found;
    lastRow = row;
    if (i < sameColumn) {
      const size_t col = screen[static_cast<size_t>(row)].find(texts[i]);
      if (column == std::string::npos)
        column = col;
      EXPECT_EQ(col, column) << texts[i] << "\n" << whole;
    }
  }
}

class TerminalDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<testsupport::TempDir>("terminal-demo");
    dir_ = temp_->Path();
  }
  void TearDown() override {
    session_.reset();
    temp_.reset();
  }

  // Runs kelmaris-host demo (on machine, a copy of the sample by default) in a terminal of
  // cols by rows. Its progress goes to a file; the demo machine is kept in dir_ (TMPDIR)
  // so that its transcript can be read. The shell that started it writes its exit status
  // to a file and keeps the terminal open, so that all it printed stays on the screen
  // (the terminal closing as the host ends could lose its last lines).
  // With progressOnTerminal the host's stderr is the terminal. The shell lives on after a
  // Ctrl+C (its trap), which goes to the host and to it.
  void Start(int cols, int rows, const fs::path& machine = {}, bool progressOnTerminal = false) {
    const std::string d = "'" + dir_.string() + "'";
    // A line on the terminal before the host starts, as a shell leaves its prompt there.
    const std::string command =
        "trap : INT; printf 'A line the shell left on the terminal before the host "
        "started\\n'; cd " +
        d + " && env -u DISPLAY TMPDIR=" + d + " '" KELMARIS_HOST_PATH "' demo --keep" +
        (machine.empty() ? "" : " --machine '" + machine.string() + "'") +
        (progressOnTerminal ? "" : " 2>" + d + "/progress.txt") + "; echo $? >" + d +
        "/status.txt; exec sleep 600";
    fs::remove(dir_ / "status.txt");
    session_ = std::make_unique<TmuxSession>(command, cols, rows);
  }

  // The host's exit status once it has ended; -1 when it has not within limit.
  int WaitForExit(std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string status = ReadFile(dir_ / "status.txt");
      if (!status.empty() && status.back() == '\n') {
        T().ScreenText();
        return std::stoi(status);
      }
      std::this_thread::sleep_for(100ms);
    }
    T().ScreenText();
    return -1;
  }

  // The copy the demo made of its machine.
  fs::path DemoMachine() const { return testsupport::DemoCopyIn(dir_); }
  std::string Transcript() const { return ReadFile(DemoMachine() / "transcript.txt"); }

  // The sample machine with a scripted session (tests/support/scripted_sample.h).
  fs::path ScriptedSample(const testsupport::ScriptedSampleOptions& options = {}) {
    return testsupport::ScriptedSample(dir_, "scripted-sample", options);
  }

  TmuxSession& T() { return *session_; }
  std::string Screen() { return T().LastScreen(); }

  std::unique_ptr<testsupport::TempDir> temp_;
  fs::path dir_;  // temp_'s
  std::unique_ptr<TmuxSession> session_;
};

#define WAIT_FOR(text) ASSERT_TRUE(T().WaitFor(text)) << "no \"" << (text) << "\":\n" << Screen()

// The whole primary install through the real demo path: the display adapter's utility is
// located with the open-file dialog, run with its unattended option by the detection in
// DOSBox, and a mode is chosen from the detected ones.
TEST_F(TerminalDemo, PrimaryInstallWithTheAdapterUtility) {
  Start(100, 32);
  WAIT_FOR("Monitor Configuration/Selection Utility");
  ExpectInPlace(T().Screen(), k317Texts, 5, Screen());
  T().Keys({"Down", "Enter"});  // the utility; OK
  WAIT_FOR("Utility Location");
  ExpectInPlace(T().Screen(), k316Texts, 4, Screen());
  T().Keys({"Tab", "Tab", "Enter"});  // OK, Locate
  WAIT_FOR("Select Monitor Configuration Utility");
  // Drive A: has no disk: the focus is on the drives, at C:.
  WAIT_FOR("Drive A: has no disk");
  T().Keys({"Enter"});
  WAIT_FOR("UTIL\\");
  T().Keys({"Down", "Enter"});  // TALVEN, UTIL
  WAIT_FOR("Directory: C:\\UTIL");
  T().Keys({"Tab", "Enter"});  // the files: MONSEL.EXE
  WAIT_FOR("[C:\\UTIL\\MONSEL.EXE");
  // Back in the field, after the name: the utility's option for a run without a person.
  T().Keys({"BTab", "BTab", "End"});
  T().Type(" /T:3");
  WAIT_FOR("C:\\UTIL\\MONSEL.EXE /T:3");
  T().Keys({"Enter"});
  ASSERT_TRUE(T().WaitFor("Choose the display mode to install:", 120s)) << Screen();
  // The list by size and colours, the size heading its run of modes; 1024x768 with 256
  // colours, the largest mode of 256 colours on the machine's 1024 x 768 screen, is the
  // recommended one and under the cursor: Enter takes it.
  const std::vector<std::string> screen = T().Screen();
  const int first = RowOf(screen, "640x480x16 ");
  const int size = RowOf(screen, "1024x768x16 ");
  const int wanted = RowOf(screen, "1024x768x256 ");
  ASSERT_GE(first, 0) << Screen();
  ASSERT_EQ(wanted, size + 1) << Screen();
  EXPECT_NE(screen[static_cast<size_t>(size)].find("1024 x 768   16 colours"), std::string::npos)
      << Screen();
  EXPECT_NE(screen[static_cast<size_t>(wanted)].find("               256 colours  (recommended)"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find("(recommended)"), Screen().rfind("(recommended)")) << Screen();
  EXPECT_EQ(T().Cursor().first, wanted) << Screen();
  T().Keys({"Enter"});
  ASSERT_EQ(WaitForExit(), 0) << Screen();
  // What the host prints follows the last picture on the terminal, which says nothing of
  // work still going on.
  const std::string output = T().History();
  EXPECT_NE(output.find("result 0"), std::string::npos) << output;
  EXPECT_EQ(output.find("Working..."), std::string::npos) << output;
  EXPECT_NE(output.find("1024x768 256 colours    1024x768x256"), std::string::npos) << output;
  const std::string transcript = Transcript();
  for (const char* line :
       {"filedlg title=\"Select Monitor Configuration Utility\" drive=\"A:\" file=\"*.*\" -> "
        "\"C:\\\\UTIL\\\\MONSEL.EXE\"",
        "dialog 316 end code=1", "dialog 317 end code=0",
        "session program=\"C:\\\\TALVEN\\\\MDOS\\\\COMMAND.COM\" inputs=\"/C "
        "C:\\\\TALVEN\\\\SVGATMP.BAT\" type=4 -> 0",
        "dialog 315 end code=0", "-> 10 \"1024x768x256\""}) {
    EXPECT_NE(transcript.find(line), std::string::npos) << line << "\n" << transcript;
  }
  // The detection ran the utility, with its option, before the SVGA tool.
  EXPECT_EQ(ReadFile(DemoMachine() / "drives" / "C" / "TALVEN" / "SVGATMP.BAT"),
            "C:\\UTIL\\MONSEL.EXE /T:3\r\nC:\\TALVEN\\SVGA.EXE ON");
}

// Cancel in dialog 317, by Esc (the close command) and by its Cancel button: the install
// ends without a detection, and the host reports the module's failure code.
TEST_F(TerminalDemo, CancelIn317) {
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"Escape"}, std::vector<std::string>{"Tab", "Right", "Enter"}}) {
    SCOPED_TRACE(keys.back());
    Start(80, 24);
    WAIT_FOR("Monitor Configuration/Selection Utility");
    // At 80 x 24 every text is there, whole and in place.
    ExpectInPlace(T().Screen(), k317Texts, 5, Screen());
    T().Keys(keys);
    ASSERT_EQ(WaitForExit(), 1) << Screen();
    EXPECT_NE(T().History().find("result 65535"), std::string::npos) << Screen();
    const std::string transcript = Transcript();
    EXPECT_NE(transcript.find("dialog 317 end code=1"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("dialog 315"), std::string::npos) << transcript;
    session_.reset();
    fs::remove_all(DemoMachine());
  }
}

// A utility program that does not exist: the module's box says so, and dialog 316 starts
// over with its field reset.
TEST_F(TerminalDemo, AMissingUtilityProgramIsReported) {
  Start(80, 24);
  WAIT_FOR("Monitor Configuration/Selection Utility");
  T().Keys({"Down", "Enter"});
  WAIT_FOR("Utility Location");
  // The field holds "A:\", selected: typing replaces it.
  T().Type("C:\\UTIL\\MONSET.EXE");
  WAIT_FOR("[C:\\UTIL\\MONSET.EXE");
  T().Keys({"Enter"});
  WAIT_FOR("DOS SVGA Configuration Utility Not Found");
  WAIT_FOR("The file C:\\UTIL\\MONSET.EXE does not exist.");
  T().Keys({"Enter"});
  ASSERT_TRUE(T().WaitUntilGone("does not exist")) << Screen();
  WAIT_FOR("[A:\\ ");
  ExpectInPlace(T().Screen(), k316Texts, 4, Screen());
  // Cancel 316, then 317.
  T().Keys({"Escape"});
  ASSERT_TRUE(T().WaitUntilGone("Utility Location")) << Screen();
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  const std::string transcript = Transcript();
  EXPECT_NE(transcript.find("msgbox id=1312 style=0x6030 title=\"DOS SVGA Configuration Utility "
                            "Not Found\" text=\"The file C:\\\\UTIL\\\\MONSET.EXE does not "
                            "exist.\" -> 1"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("dialog 316 end code=2"), std::string::npos) << transcript;
}

// Help for dialog 316, by F1 and by its Help button: the panel of the help library in the
// viewer, which Esc closes, and the dialog goes on.
TEST_F(TerminalDemo, HelpForDialog316) {
  Start(100, 32);
  WAIT_FOR("Monitor Configuration/Selection Utility");
  T().Keys({"Down", "Enter"});
  WAIT_FOR("Utility Location");
  T().Keys({"F1"});
  WAIT_FOR("Display Driver Install Help");
  WAIT_FOR("Type the full name of your display adapter's monitor utility");
  T().Keys({"Escape"});
  ASSERT_TRUE(T().WaitUntilGone("Display Driver Install Help")) << Screen();
  ExpectInPlace(T().Screen(), k316Texts, 4, Screen());
  // The Help button: Tab to OK, Tab to Locate, then along its group to Help. F1 closes
  // the panel too; then Esc is the dialog's Cancel again.
  T().Keys({"Tab", "Tab", "Right", "Right", "Enter"});
  WAIT_FOR("Display Driver Install Help");
  T().Keys({"F1"});
  ASSERT_TRUE(T().WaitUntilGone("Display Driver Install Help")) << Screen();
  T().Keys({"Escape"});
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  const std::string transcript = Transcript();
  const size_t first = transcript.find("help window=316 panel=1315");
  ASSERT_NE(first, std::string::npos) << transcript;
  EXPECT_NE(transcript.find("help window=316 panel=1315", first + 1), std::string::npos)
      << transcript;
}

// The help panel stands beside the window it was asked for and takes none of its keys
// (at 80 x 24, over the texts of dialog 316 but not its field and buttons): what is typed
// goes into the field, and Enter presses OK. 316's panel shows its example without
// scrolling. The missing-program box has a panel of its own (1316), shown beside the box;
// Enter presses the box's OK, and the panel goes with the box. The box's text stands
// centred under its wider title.
std::string KeyBar(const std::vector<std::string>& screen);

TEST_F(TerminalDemo, HelpStandsBesideItsWindowWhichKeepsTheKeys) {
  Start(80, 24);
  WAIT_FOR("Install Using Display Adapter Utility Program");
  T().Keys({"Down", "Enter"});
  WAIT_FOR("Utility Location");
  T().Keys({"F1"});
  WAIT_FOR("Display Driver Install Help");
  WAIT_FOR("  C:\\UTIL\\MONSEL.EXE /T:3");
  std::vector<std::string> screen = T().Screen();
  EXPECT_GE(RowOf(screen, "[A:\\ "), 0) << Screen();
  EXPECT_GE(RowOf(screen, "[  Locate  ]"), 0) << Screen();
  EXPECT_EQ(KeyBar(screen).rfind("Esc: close help", 0), 0u) << Screen();
  EXPECT_EQ(KeyBar(screen).find("F1"), std::string::npos) << "F1 closes the panel\n" << Screen();
  EXPECT_EQ(Screen().find("Arrows"), std::string::npos) << "the focus is in a field\n" << Screen();
  T().Type("C:\\A.EXE");
  WAIT_FOR("[C:\\A.EXE");
  T().Keys({"Enter"});
  WAIT_FOR("The file C:\\A.EXE does not exist.");
  EXPECT_EQ(Screen().find("Display Driver Install Help"), std::string::npos) << Screen();
  screen = T().Screen();
  EXPECT_EQ(KeyBar(screen), "Enter: OK  Tab/arrows: other button  Esc: close  F1: help")
      << Screen();
  // The box's text (after its icon) as far from the left frame as from the right one.
  const int textRow = RowOf(screen, "The file C:\\A.EXE does not exist.");
  ASSERT_GE(textRow, 0) << Screen();
  const std::string& row = screen[static_cast<size_t>(textRow)];
  const size_t icon = row.find(" i ");
  ASSERT_NE(icon, std::string::npos) << Screen();
  const size_t left = row.rfind('x', icon);
  const size_t textEnd = row.find("exist.") + 6;
  const size_t right = row.find('x', textEnd);
  ASSERT_NE(left, std::string::npos) << Screen();
  ASSERT_NE(right, std::string::npos) << Screen();
  // The blanks between the left frame and the icon's letter, and after the text.
  const int leftGap = static_cast<int>(icon + 1 - left - 1);
  const int rightGap = static_cast<int>(right - textEnd);
  EXPECT_LE(std::abs(leftGap - rightGap), 1) << leftGap << " " << rightGap << "\n" << Screen();
  T().Keys({"F1"});
  WAIT_FOR("was found under the name before the first blank");
  EXPECT_GE(RowOf(T().Screen(), "<  OK  >  [  Help  ]"), 0) << Screen();
  T().Keys({"Enter"});
  ASSERT_TRUE(T().WaitUntilGone("does not exist.")) << Screen();
  EXPECT_EQ(Screen().find("nothing was found"), std::string::npos) << Screen();
  WAIT_FOR("[A:\\ ");
  T().Keys({"Escape"});
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  EXPECT_TRUE(testsupport::InOrder(
      Transcript(), {"help window=316 panel=1315", "help window=1312 panel=1316",
                     "msgbox id=1312 style=0x6030 title=\"DOS SVGA Configuration Utility Not "
                     "Found\" text=\"The file C:\\\\A.EXE does not exist.\" -> 1",
                     "dialog 316 end code=2"}))
      << Transcript();
}

// Resizes while dialogs are up: a terminal too small says so and takes no keys; a large
// enough one shows the dialog again, in place. Dialog 315 (held up by the scripted DOS
// session) is redrawn too, while it waits for the detection's post.
TEST_F(TerminalDemo, ResizeWhileADialogIsUp) {
  Start(100, 32, ScriptedSample());
  WAIT_FOR("Monitor Configuration/Selection Utility");
  T().Resize(60, 20);
  WAIT_FOR("The terminal is too small");
  EXPECT_EQ(Screen().find("Install Using"), std::string::npos) << Screen();
  T().Keys({"Escape"});  // not taken while the dialog cannot be seen
  T().Resize(80, 24);
  WAIT_FOR("Install Using Defaults for Monitor Type");
  ExpectInPlace(T().Screen(), k317Texts, 5, Screen());
  EXPECT_EQ(T().Screen().size(), 24u);
  // The defaults; OK.
  T().Keys({"Space", "Enter"});
  WAIT_FOR("Hardware Determination");
  ExpectInPlace(T().Screen(), k315Texts, 4, Screen());
  T().Resize(120, 40);
  // Redrawn centred on the larger terminal: its frame of 62 by 10 cells from row 15, its
  // first line of text two rows below.
  ASSERT_TRUE(T().WaitUntil([](const std::vector<std::string>& s) {
    return s.size() == 40 && RowOf(s, k315Texts[0]) == 17;
  })) << Screen();
  ExpectInPlace(T().Screen(), k315Texts, 4, Screen());
  std::ofstream(DemoMachine() / "drives" / "C" / "GO.FLG") << "go";
  WAIT_FOR("Choose the display mode to install:");
  T().Keys({"End", "Enter"});
  ASSERT_EQ(WaitForExit(), 0) << Screen();
  EXPECT_NE(T().History().find("1024x768 256 colours    1024x768x256"), std::string::npos)
      << Screen();
  EXPECT_NE(Transcript().find("dialog 317 end code=0"), std::string::npos);
}

// Dialog 315 is on the screen through the module's five-second wait: the machine is held
// at that Sleep ([clock] hold) until the dialog shows, with the open line already in the
// transcript and no session begun. Keys typed meanwhile are neither echoed (the title line
// stays on the first row) nor taken by the mode list that follows: that list waits for a
// key of its own.
TEST_F(TerminalDemo, Dialog315IsOnTheScreenThroughItsWait) {
  const fs::path machine = ScriptedSample();
  const fs::path hold = testsupport::TestMachine::At(machine).HoldSleeps();
  Start(80, 24, machine);
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Space", "Enter"});
  WAIT_FOR("Determining hardware configuration.  Your monitor");
  ExpectInPlace(T().Screen(), k315Texts, 4, Screen());
  const std::string held = Transcript();
  EXPECT_TRUE(testsupport::InOrder(held, {"dialog 317 end code=0", "dialog 315 open"})) << held;
  EXPECT_EQ(held.find("session program="), std::string::npos) << held;
  T().Type("abc");
  T().Keys({"Enter", "Enter"});
  fs::remove(hold);
  // The session's lines come after the keys: an echo of them would be on the screen now.
  WAIT_FOR("DOS session: C:\\TALVEN\\MDOS\\COMMAND.COM /C C:\\TALVEN\\SVGATMP.BAT");
  EXPECT_EQ(T().Screen()[0], " Display Driver Installation") << Screen();
  EXPECT_EQ(Screen().find("abc"), std::string::npos) << Screen();
  std::ofstream(DemoMachine() / "drives" / "C" / "GO.FLG") << "go";
  WAIT_FOR("Choose the display mode to install:");
  EXPECT_EQ(Transcript().find("choose mode"), std::string::npos) << Transcript();
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  EXPECT_NE(Transcript().find("choose mode title=\"Display mode\" -> cancelled"), std::string::npos)
      << Transcript();
}

// Ctrl+C ends the install with a closing line below the last picture, on a terminal given
// back: in dialog 317, and while the detection runs the monitor utility (the scripted
// session holds dialog 315), where the start-up files are in their copies and the line
// says that the next install puts them back.
TEST_F(TerminalDemo, CtrlCEndsWithAClosingLine) {
  struct Case {
    bool utility;
    const char* line;
  };
  const Case cases[] = {
      {false,
       "kelmaris-host: interrupted: the installation was stopped before it was complete; "
       "nothing was installed"},
      {true, "and the next install puts them back first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utility ? "utility" : "317");
    fs::remove_all(dir_ / "scripted-sample");
    Start(100, 30, ScriptedSample(), true);
    WAIT_FOR("Install Using Defaults for Monitor Type");
    if (c.utility) {
      T().Keys({"Down", "Enter"});
      WAIT_FOR("Utility Location");
      T().Type("C:\\UTIL\\MONSEL.EXE");
      T().Keys({"Enter"});
      WAIT_FOR("DOS session: C:\\TALVEN\\MDOS\\COMMAND.COM");
    }
    T().Keys({"C-c"});
    ASSERT_EQ(WaitForExit(), 128 + SIGINT) << Screen();
    const std::string history = T().History();
    // The line, wrapped by the terminal, on rows of its own below the last picture.
    const size_t start = history.find("\nkelmaris-host: interrupted: ");
    ASSERT_NE(start, std::string::npos) << history;
    EXPECT_GT(start, history.rfind(" Display Driver Installation")) << history;
    std::string line = history.substr(start + 1);
    line = line.substr(0, line.find("\n\n"));
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    if (c.utility) {
      EXPECT_NE(line.find("C:\\TALVEN\\CONFIG.DSP and C:\\TALVEN\\AUTOEXEC.DSP (listed in "
                          "C:\\TALVEN\\STARTUP.DSP)"),
                std::string::npos)
          << line;
    }
    session_.reset();
    fs::remove_all(DemoMachine());
  }
}

// The screen's lines without their margins, one after the other: a text the terminal
// wrapped reads whole.
std::string Flat(const std::vector<std::string>& screen) {
  std::string flat;
  for (std::string line : screen) {
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty())
      flat += (flat.empty() ? "" : " ") + line;
  }
  return flat;
}

// A terminal too small from the start: the notice alone (nothing of what was on the
// terminal before), with the size the window needs and how to stop; then the dialog once
// the terminal is large enough.
TEST_F(TerminalDemo, StartsInATerminalTooSmall) {
  Start(60, 16);
  WAIT_FOR("The terminal is too small for this window: it has 60 x 16");
  EXPECT_EQ(T().Screen()[0], "The terminal is too small for this window: it has 60 x 16");
  EXPECT_EQ(Flat(T().Screen()),
            "The terminal is too small for this window: it has 60 x 16 cells, the window needs "
            "75 x 22. Please make it larger, or press Ctrl+C to stop the installation.");
  EXPECT_EQ(Screen().find("A line the shell left"), std::string::npos) << Screen();
  T().Resize(80, 24);
  WAIT_FOR("Install Using Defaults for Monitor Type");
  ExpectInPlace(T().Screen(), k317Texts, 5, Screen());
  EXPECT_EQ(Screen().find("A line the shell left"), std::string::npos) << Screen();
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
}

// The hard-error box: the search along a PATH that begins with a drive without a disk
// shows it, first on the host's thread (the module looks for SVGA.EXE), then on the
// detection thread (it looks for the command interpreter) above dialog 315 while that
// waits for its post. Each is dismissed with Enter and the install goes on.
TEST_F(TerminalDemo, TheHardErrorBoxAlsoComesFromTheDetectionThread) {
  Start(100, 32, ScriptedSample({.pathOverDiskette = true}));
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Space", "Enter"});
  WAIT_FOR("There is no disk in drive A:.");
  T().Keys({"Enter"});
  // The second box, once dialog 315 is up (without the real clock's wait before the
  // session, it comes at once).
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::string transcript;
  while (std::chrono::steady_clock::now() < deadline) {
    transcript = Transcript();
    const size_t first = transcript.find("hard-error-box drive=A");
    if (first != std::string::npos &&
        transcript.find("hard-error-box drive=A", first + 1) != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  WAIT_FOR("There is no disk in drive A:.");
  T().Keys({"Enter"});
  ASSERT_TRUE(T().WaitUntilGone("There is no disk")) << Screen();
  WAIT_FOR("Determining hardware configuration.  Your monitor");
  std::ofstream(DemoMachine() / "drives" / "C" / "GO.FLG") << "go";
  WAIT_FOR("Choose the display mode to install:");
  T().Keys({"Enter"});
  ASSERT_EQ(WaitForExit(), 0) << Screen();
  transcript = Transcript();
  const size_t first = transcript.find("hard-error-box drive=A");
  ASSERT_NE(first, std::string::npos) << transcript;
  const size_t second = transcript.find("hard-error-box drive=A", first + 1);
  ASSERT_NE(second, std::string::npos) << transcript;
  EXPECT_LT(transcript.find("dialog 315 open"), second) << transcript;
  EXPECT_NE(transcript.find("session program=\"C:\\\\UTIL\\\\COMMAND.COM\""), std::string::npos)
      << transcript;
}

// Every window's frame on the screen whole: from each top-left corner the top line runs
// to its top-right corner, each row below has its sides where the corners are, the bottom
// line closes it, and nothing of the window lies outside it. (The capture shows the line
// characters as the letters l q k x m j.)
void ExpectFramesWhole(const std::vector<std::string>& screen, const std::string& whole) {
  int frames = 0;
  for (size_t top = 0; top < screen.size(); ++top) {
    const std::string& line = screen[top];
    // A window's top line starts the row (group boxes and lists lie inside a window).
    const size_t left = line.find_first_not_of(' ');
    if (left == std::string::npos || line.compare(left, 2, "lq") != 0)
      continue;
    const size_t right = line.rfind('k');
    ASSERT_NE(right, std::string::npos) << whole;
    ++frames;
    size_t bottom = top + 1;
    for (; bottom < screen.size(); ++bottom) {
      const std::string& row = screen[bottom];
      ASSERT_GT(row.size(), right) << "row " << bottom << " ends inside the frame:\n" << whole;
      if (row[left] == 'm') {
        EXPECT_EQ(row[right], 'j') << "row " << bottom << ":\n" << whole;
        break;
      }
      EXPECT_EQ(row[left], 'x') << "row " << bottom << " col " << left << ":\n" << whole;
      EXPECT_EQ(row[right], 'x') << "row " << bottom << " col " << right << ":\n" << whole;
      EXPECT_EQ(row.find_first_not_of(' ', right + 1), std::string::npos)
          << "row " << bottom << " runs past its frame:\n"
          << whole;
      EXPECT_EQ(row.find_first_not_of(' '), left) << "row " << bottom << ":\n" << whole;
    }
    ASSERT_LT(bottom, screen.size()) << "a frame without its bottom line:\n" << whole;
    // The title line and the key bar stay in view.
    EXPECT_GT(top, 0u) << whole;
    EXPECT_LT(bottom + 1, screen.size()) << whole;
  }
  EXPECT_GT(frames, 0) << whole;
  EXPECT_EQ(screen.front(), " Display Driver Installation") << whole;
}

// The key bar: the terminal's last row, without its margins.
std::string KeyBar(const std::vector<std::string>& screen) {
  std::string bar = screen.back();
  bar.erase(0, bar.find_first_not_of(' '));
  bar.erase(bar.find_last_not_of(' ') + 1);
  return bar;
}

// Dialog 317 at the sizes the front end accepts: whole in its frame below the title line,
// and the key bar whole (the most useful keys first, as many as fit), "Space: select" first
// while neither option is set. A terminal that cannot hold the dialog with both lines
// says so instead of covering them.
TEST_F(TerminalDemo, Dialog317KeepsToItsFrameAndItsKeyBar) {
  struct Case {
    int cols, rows;
    const char* bar;  // with neither option set; empty: the terminal is too small
  };
  const std::vector<Case> cases = {
      {100, 30,
       "Space: select  Enter: OK  Esc: cancel  Tab: move  Arrows: choose  F1: help  Alt+letter"},
      {80, 24, "Space: select  Enter: OK  Esc: cancel  Tab: move  Arrows: choose  F1: help"},
      {75, 20, ""},
      {60, 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Start(c.cols, c.rows);
    if (*c.bar == '\0') {
      // The notice is wrapped to the terminal's width.
      WAIT_FOR("The terminal is too small for this window: it has " + std::to_string(c.cols) +
               " x " + std::to_string(c.rows));
      WAIT_FOR("needs 75 x 22.");
      EXPECT_EQ(Screen().find("Install Using"), std::string::npos) << Screen();
      // Keys wait for a terminal that shows the dialog.
      T().Resize(80, 24);
      WAIT_FOR("Install Using Display Adapter Utility Program");
    } else {
      // The key bar is the last row the terminal gets: once it is there, so is the rest.
      T().WaitUntil([&](const std::vector<std::string>& s) {
        return KeyBar(s) == c.bar && RowOf(s, "Install Using Display Adapter") >= 0;
      });
      const std::vector<std::string> screen = T().Screen();
      ExpectFramesWhole(screen, Screen());
      ExpectInPlace(screen, k317Texts, 5, Screen());
      EXPECT_EQ(KeyBar(screen), c.bar) << Screen();
      // An option set: Space is no longer the first thing to do.
      T().Keys({"Down"});
      ASSERT_TRUE(T().WaitUntil([](const std::vector<std::string>& s) {
        return KeyBar(s).starts_with("Enter: OK  Esc: cancel");
      })) << Screen();
    }
    T().Keys({"Escape"});
    ASSERT_EQ(WaitForExit(), 1) << Screen();
    session_.reset();
    fs::remove_all(DemoMachine());
  }
}

// The host's mode list at 80 x 24 and 60 x 20: whole in its frame (a line wider than the
// list is cut at the list's edge), the title line and the key bar in view; Tab goes to OK
// and to Cancel, which take the item or cancel the choice.
TEST_F(TerminalDemo, ModeListKeepsToItsFrameAndTabReachesItsButtons) {
  struct Case {
    std::vector<std::string> keys;
    int exitStatus;
    const char* transcript;
  };
  const std::vector<Case> cases = {
      // The list opens on the recommended 1024x768x256: one up is 800x600x256.
      {{"Up", "Tab", "Enter"}, 0, "-> 2 \"800x600x256\""},
      {{"Tab", "Tab", "Enter"}, 1, "-> cancelled"},
      {{"BTab", "Space"}, 1, "-> cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.front() + " " + c.keys[1]);
    fs::remove_all(dir_ / "scripted-sample");
    // One mode whose line is wider than the list at 60 columns.
    testsupport::ScriptedSampleOptions options;
    options.modeData += "Graphics Mode: 1280x1024x16M.\r\n";
    const fs::path machine = ScriptedSample(options);
    Start(100, 30, machine);
    WAIT_FOR("Install Using Defaults for Monitor Type");
    T().Keys({"Space", "Enter"});
    WAIT_FOR("Hardware Determination");
    std::ofstream(DemoMachine() / "drives" / "C" / "GO.FLG") << "go";
    WAIT_FOR("Choose the display mode to install:");
    // Too small for the list: the notice names what it needs (a frame of 30 x 11 cells and
    // the two lines), more than the terminal has.
    T().Resize(40, 12);
    ASSERT_TRUE(T().WaitUntil([](const std::vector<std::string>& s) {
      return Flat(s).find(
                 "it has 40 x 12 cells, the window needs 30 x 13. Please make it "
                 "larger, or press Ctrl+C") != std::string::npos;
    })) << Screen();
    for (const auto& [cols, rows] : {std::pair{80, 24}, std::pair{60, 20}}) {
      T().Resize(cols, rows);
      // Redrawn for the new size (tmux first shows the old picture rewrapped).
      const std::string bar = "Up/Down: choose  Enter: OK  Esc: cancel  Tab: move";
      ASSERT_TRUE(T().WaitUntil([&](const std::vector<std::string>& s) {
        return static_cast<int>(s.size()) == rows && s[0] == " Display Driver Installation" &&
               KeyBar(s) == bar && RowOf(s, "Choose the display mode to install:") >= 0;
      })) << Screen();
      const std::vector<std::string> screen = T().Screen();
      ExpectFramesWhole(screen, Screen());
      EXPECT_EQ(KeyBar(screen), "Up/Down: choose  Enter: OK  Esc: cancel  Tab: move") << Screen();
    }
    T().Keys(c.keys);
    ASSERT_EQ(WaitForExit(), c.exitStatus) << Screen();
    const std::string transcript = Transcript();
    EXPECT_NE(transcript.find("choose mode title=\"Display mode\" " + std::string(c.transcript)),
              std::string::npos)
        << transcript;
    session_.reset();
    fs::remove_all(DemoMachine());
  }
}

// The focus comes back to the option that had it when the window that a key opened closes:
// the help viewer (F1), and dialog 316 (Enter pressed OK while the focus was on an option).
TEST_F(TerminalDemo, FocusComesBackAfterANestedWindow) {
  Start(100, 30);
  WAIT_FOR("Install Using Display Adapter Utility Program");
  T().Keys({"Down"});  // the utility: set, and focused
  // The cursor moves after the picture is drawn: wait for both.
  std::pair<int, int> option;
  ASSERT_TRUE(T().WaitUntil([&](const std::vector<std::string>& s) {
    const int row = RowOf(s, "(*) Install Using Display");
    option = T().Cursor();
    return row >= 0 && option.first == row;
  })) << Screen();
  const auto focusBack = [&] {
    return T().WaitUntil([&](const std::vector<std::string>&) { return T().Cursor() == option; });
  };
  T().Keys({"F1"});
  WAIT_FOR("Display Driver Install Help");
  T().Keys({"Escape"});
  ASSERT_TRUE(T().WaitUntilGone("Display Driver Install Help")) << Screen();
  ASSERT_TRUE(focusBack()) << Screen();
  T().Keys({"Enter"});
  WAIT_FOR("Utility Location");
  T().Keys({"Escape"});
  ASSERT_TRUE(T().WaitUntilGone("Utility Location")) << Screen();
  ASSERT_TRUE(focusBack()) << Screen();
  // Space on the option leaves it set (on OK it would open dialog 316 again).
  T().Keys({"Space"});
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  const std::string transcript = Transcript();
  const size_t first = transcript.find("dialog 316 open");
  ASSERT_NE(first, std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("dialog 316 open", first + 1), std::string::npos) << transcript;
}

// A pattern typed into the open-file dialog's name field filters the files and leaves the
// field selected: the next name typed replaces it instead of being appended to it.
TEST_F(TerminalDemo, APatternLeavesTheNameFieldSelected) {
  Start(100, 32);
  WAIT_FOR("Install Using Display Adapter Utility Program");
  T().Keys({"Down", "Enter"});
  WAIT_FOR("Utility Location");
  T().Keys({"Tab", "Tab", "Enter"});  // OK, Locate
  WAIT_FOR("Drive A: has no disk");
  T().Keys({"Enter"});
  WAIT_FOR("UTIL\\");
  T().Keys({"Down", "Enter"});  // UTIL
  WAIT_FOR("Directory: C:\\UTIL");
  T().Keys({"M-n"});
  // Every key bar reads "key: what it does".
  ASSERT_TRUE(T().WaitUntil([](const std::vector<std::string>& s) {
    return KeyBar(s) == "Type a name or pattern  Enter: OK  Tab: next list  Esc: cancel";
  })) << Screen();
  T().Type("*.EXE");
  T().Keys({"Enter"});
  WAIT_FOR("MONSEL.EXE");
  T().Type("MONSEL.EXE");
  T().Keys({"Enter"});
  WAIT_FOR("[C:\\UTIL\\MONSEL.EXE");
  EXPECT_EQ(Screen().find("*.EXEM"), std::string::npos) << Screen();
  T().Keys({"Escape"});
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  EXPECT_NE(Transcript().find("-> \"C:\\\\UTIL\\\\MONSEL.EXE\""), std::string::npos)
      << Transcript();
}

// With stderr on the terminal, the progress lines that the full screen drew over come
// again after it, and the closing line says in plain words what became of the install.
TEST_F(TerminalDemo, ProgressBeforeTheFullScreenIsShownAgain) {
  Start(80, 24, {}, true);
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Escape"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
  // The host's last line: everything it wrote has reached the terminal.
  WAIT_FOR("kelmaris-host: cancelled: nothing was changed");
  const std::string history = T().History();
  const size_t lastPicture = history.rfind("Display Driver Installation");
  ASSERT_NE(lastPicture, std::string::npos) << history;
  const std::string after = history.substr(lastPicture);
  for (const char* line :
       {"kelmaris-host: demo machine: ", "kelmaris-host: machine: ",
        "kelmaris-host: loading module ", "kelmaris-host: calling DEFAULT_PRIMARY", "result 65535",
        "kelmaris-host: cancelled: nothing was changed"}) {
    EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << history;
  }
  EXPECT_LT(after.find("kelmaris-host: machine: "), after.find("result 65535")) << history;
}

// While DOSBox runs headless the status lines below dialog 315 say that a monitor utility
// needs its unattended option, wrapped whole on an 80-column terminal, with the session's
// clock and the time left before DOSBox's run limit; the help of dialog 316 says it too.
// The DOSBox here is a stand-in that holds dialog 315 up until the test lets it go.
TEST_F(TerminalDemo, AHeadlessDosboxIsNamedWhileItRuns) {
  testsupport::TestMachine sample = testsupport::TestMachine::At(dir_ / "headless-sample");
  sample.CopySample();
  const fs::path copy = sample.Dir();
  // The flag goes on the demo copy's drive C:, which DOSBox's sandbox is given (the rest
  // of /tmp is not); the fake finds that folder in the MOUNT line of its configuration.
  const fs::path fakeDosbox =
      sample.Write("fake-dosbox.sh",
                   "#!/bin/sh\n"
                   "# DOSBox runs in its scratch directory: its shell is at the gate, then\n"
                   "# the session has started.\n"
                   "echo ready > io/READY.TXT\n"
                   "echo started > io/STARTED.TXT\n"
                   "c=$(sed -n 's/^MOUNT C \"\\(.*\\)\"$/\\1/p' \"$2\")\n"
                   "i=0\nwhile [ ! -e \"$c/GO.FLG\" ] && [ $i -lt 600 ]; do sleep 0.1; "
                   "i=$((i+1)); done\n");
  fs::permissions(fakeDosbox, fs::perms::owner_all);
  sample.UseVirtualClock("");
  sample.SetToml("session", "dosbox", testsupport::TomlLiteral(fakeDosbox.string()));

  Start(80, 24, copy);
  WAIT_FOR("Install Using Display Adapter Utility Program");
  T().Keys({"Down", "Enter"});
  WAIT_FOR("Utility Location");
  T().Keys({"F1", "PageDown"});
  WAIT_FOR("give it its unattended option on the command line");
  T().Keys({"Escape"});
  ASSERT_TRUE(T().WaitUntilGone("Display Driver Install Help")) << Screen();
  T().Type("C:\\UTIL\\MONSEL.EXE /T:3");
  T().Keys({"Enter"});
  WAIT_FOR("DOSBox runs without a screen here: a monitor utility needs its unattended");
  WAIT_FOR("Please wait...");
  // The clock moves on: from the first second to a later one, with the time left before
  // the run limit (ten minutes, counted from DOSBox's start).
  ASSERT_TRUE(T().WaitUntil([](const std::vector<std::string>& screen) {
    const int row = RowOf(screen, "Running for 0:01 (stopped in ");
    return row >= 0 &&
           screen[static_cast<size_t>(row)].find(" if it still runs)") != std::string::npos;
  })) << Screen();
  // The clock may have moved on again by this screen: the line's place is what counts.
  const std::vector<std::string> screen = T().Screen();
  const int frameBottom = RowOf(screen, "mqqqq");
  const int program =
      RowOf(screen, "DOS session: C:\\TALVEN\\MDOS\\COMMAND.COM /C C:\\TALVEN\\SVGATMP.BAT");
  const int note =
      RowOf(screen, "DOSBox runs without a screen here: a monitor utility needs its unattended");
  EXPECT_EQ(program, frameBottom + 1) << Screen();
  EXPECT_EQ(RowOf(screen, "Running for 0:"), program + 1) << Screen();
  EXPECT_EQ(note, program + 2) << Screen();
  ASSERT_GE(note, 0) << Screen();
  EXPECT_NE(screen[static_cast<size_t>(note) + 1].find("option (/T:n for MONSEL.EXE)"),
            std::string::npos)
      << Screen();
  std::ofstream(DemoMachine() / "drives" / "C" / "GO.FLG") << "go";
  ASSERT_TRUE(T().WaitUntilGone("DOSBox runs without a screen here")) << Screen();
  // The module's box (the stand-in wrote no modes): a key sent before it is up is lost.
  WAIT_FOR("Unable to determine hardware configuration");
  T().Keys({"Enter"});
  ASSERT_EQ(WaitForExit(), 1) << Screen();
}

// A terminal front end that cannot start ncurses (here: no file descriptor left for its
// streams) says why and ends (exit status 3) instead of crashing or waiting for keys it
// cannot read. The demo runs with ever more descriptors allowed until one run gets as far
// as dialog 317; every run before it ends with a message.
TEST_F(TerminalDemo, AScreenThatCannotStartIsReported) {
#ifdef TALVEN_SANITIZED
  // The sanitizers' own run-time fails its checks once descriptors run out, before the
  // front end is reached: this build cannot show what the test is about.
  GTEST_SKIP() << "the sanitizer run-time itself needs the descriptors the test takes away";
#endif
  const std::string d = "'" + dir_.string() + "'";
  const std::string command =
      "cd " + d + " && for n in $(seq 3 64); do env -u DISPLAY TMPDIR=" + d +
      " prlimit --nofile=$n '" KELMARIS_HOST_PATH "' demo 2>" + d +
      "/err-$n.txt; s=$?; echo \"$n $s\" >>" + d +
      "/runs.txt; [ $s -ne 0 ] && [ $s -ne 1 ] || break; done; echo end >>" + d +
      "/runs.txt; exec sleep 600";
  session_ = std::make_unique<TmuxSession>(command, 100, 32);
  WAIT_FOR("Install Using Defaults for Monitor Type");
  T().Keys({"Escape"});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (ReadFile(dir_ / "runs.txt").find("end\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  std::istringstream runs(ReadFile(dir_ / "runs.txt"));
  std::vector<std::pair<int, int>> statuses;  // descriptors allowed, exit status
  int n = 0;
  int status = 0;
  while (runs >> n >> status)
    statuses.emplace_back(n, status);
  ASSERT_FALSE(statuses.empty()) << ReadFile(dir_ / "runs.txt");
  EXPECT_EQ(statuses.back().second, 1) << "the last run is the one cancelled in 317";
  int reported = 0;
  for (size_t i = 0; i + 1 < statuses.size(); ++i) {
    const auto [allowed, code] = statuses[i];
    const std::string err = ReadFile(dir_ / ("err-" + std::to_string(allowed) + ".txt"));
    // The loader, the host's own checks (2) or the screen (3): never a crash.
    EXPECT_TRUE(code == 127 || code == 2 || code == 3) << allowed << ": " << code << " " << err;
    if (code == 3) {
      EXPECT_NE(err.find("talven: terminal front end: "), std::string::npos) << err;
      ++reported;
    }
  }
  EXPECT_GT(reported, 0) << ReadFile(dir_ / "runs.txt");
}

}  // namespace
}  // namespace terminal_test
