// kelmaris-host's demo with the graphical front end on a private X server, driven with
// xdotool by keys and clicks as a person would drive it. Each test waits on state: the
// lines the front end writes about the windows it shows (TALVEN_GUI_REPORT), the
// transcript, the demo machine's files and the windows on the server.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/gui/x_session.h"
#include "tests/support/scripted_sample.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tests/support/text_lines.h"
#include "tests/terminal/installation_views.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using talven::ui::DialogView;

constexpr int kFrame = 2;   // the windows' border
constexpr int kTitle = 20;  // their title bar

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Overlaps(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

class GuiDemo : public ::testing::Test {
 protected:
  // The tests that a window manager changes most run twice: on a bare X server and under
  // openbox.
  virtual bool WithWindowManager() const { return false; }
  void SetUp() override {
    temp_ = std::make_unique<testsupport::TempDir>("gui-demo");
    dir_ = temp_->Path();
    fs::create_directories(dir_ / "report");
    fs::create_directories(dir_ / "wm-home");
    x_ = std::make_unique<XServer>(1024, 768, WithWindowManager(), dir_ / "wm-home");
    ASSERT_TRUE(x_->Ok()) << "Xvfb (or openbox on it) did not start";
    x_->Xdo({"mousemove", "--sync", "0", "0"});
  }
  void TearDown() override {
    host_.reset();
    x_.reset();
    temp_.reset();
  }

  // kelmaris-host demo on the X server, on machine (the sample by default).
  void Start(const fs::path& machine = {}) {
    std::vector<std::string> args = {"demo", "--keep"};
    if (!machine.empty())
      args.insert(args.end(), {"--machine", machine.string()});
    Run(args);
  }
  // kelmaris-host with args on the X server.
  void Run(const std::vector<std::string>& args) {
    host_ = std::make_unique<Program>(
        KELMARIS_HOST_PATH, args,
        std::vector<std::string>{"DISPLAY=" + x_->Display(), "TMPDIR=" + dir_.string(),
                                 "TALVEN_GUI_REPORT=" + (dir_ / "report").string(),
                                 "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"},
        dir_);
  }

  std::string Report() const { return ReadFile(dir_ / "report" / "windows.txt"); }
  // The report's lines that begin with prefix, in order.
  std::vector<std::string> ReportLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(Report());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0)
        lines.push_back(line);
    }
    return lines;
  }
  // Waits until the window is shown for the count-th time (its picture written).
  bool WaitShown(const std::string& what, size_t count = 1, std::chrono::seconds limit = 60s) {
    return WaitUntil([&] { return ReportLines("shown " + what).size() >= count; }, limit);
  }

  // The rectangle a report line gives (left, top, width, height).
  static Rect RectOf(const std::map<std::string, std::string>& f) {
    return Rect{std::stoi(f.at("left")), std::stoi(f.at("top")), std::stoi(f.at("width")),
                std::stoi(f.at("height"))};
  }
  // Dialog id's whole window (frame and title bar around the client area the report
  // gives), as it was last reported.
  Rect DialogFrame(uint16_t id) const {
    const auto layout = Layout(id);
    if (layout.empty())
      return {};
    Rect r = RectOf(layout[0]);
    return Rect{r.x - kFrame, r.y - kFrame - kTitle, r.width + 2 * kFrame,
                r.height + 2 * kFrame + kTitle};
  }
  // The last report line that begins with prefix, as fields (empty when there is none).
  std::map<std::string, std::string> LastLine(const std::string& prefix) const {
    const std::vector<std::string> lines = ReportLines(prefix);
    return lines.empty() ? std::map<std::string, std::string>{} : Fields(lines.back());
  }

  fs::path DemoMachine() const { return testsupport::DemoCopyIn(dir_); }
  std::string Transcript() const { return ReadFile(DemoMachine() / "transcript.txt"); }
  bool WaitTranscript(const std::string& text, std::chrono::seconds limit = 60s) {
    return WaitUntil([&] { return Transcript().find(text) != std::string::npos; }, limit);
  }

  // The last layout the report gives for dialog id: its window line and its controls.
  std::vector<std::map<std::string, std::string>> Layout(uint16_t id) const {
    std::vector<std::map<std::string, std::string>> layout;
    const std::string head = "dialog " + std::to_string(id) + " ";
    for (const std::string& line : ReportLines("")) {
      if (line.rfind(head, 0) == 0)
        layout = {Fields(line)};
      else if (line.rfind("control dialog=" + std::to_string(id) + " ", 0) == 0)
        layout.push_back(Fields(line));
    }
    return layout;
  }

  // Every control's allocation is its template rectangle at 2 pixels per dialog unit, and
  // the client area sits where the module centres the dialog on the 1024 x 768 screen.
  void ExpectTemplateGeometry(uint16_t id) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    const DialogView expected = terminal_test::InstallationView(id);
    const auto layout = Layout(id);
    ASSERT_EQ(layout.size(), expected.controls.size() + 1) << Report();
    const auto& window = layout[0];
    EXPECT_EQ(std::stoi(window.at("width")), expected.pos.width);
    EXPECT_EQ(std::stoi(window.at("height")), expected.pos.height);
    EXPECT_EQ(std::stoi(window.at("left")), expected.pos.x);
    EXPECT_EQ(std::stoi(window.at("top")), 768 - expected.pos.y - expected.pos.height);
    for (size_t i = 0; i < expected.controls.size(); ++i) {
      const auto& c = layout[i + 1];
      const auto& e = expected.controls[i];
      SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(e.id));
      EXPECT_EQ(std::stoi(c.at("id")), e.id);
      EXPECT_EQ(std::stoi(c.at("x")), e.pos.x);
      EXPECT_EQ(std::stoi(c.at("y")), e.pos.y);
      EXPECT_EQ(std::stoi(c.at("width")), e.pos.width);
      EXPECT_EQ(std::stoi(c.at("height")), e.pos.height);
    }
  }

  // The root position of the centre of a control (by id) of dialog id, from the report.
  std::pair<int, int> CentreOf(uint16_t dialog, uint16_t control) const {
    const auto layout = Layout(dialog);
    if (layout.empty())
      return {-1, -1};
    const int left = std::stoi(layout[0].at("left"));
    const int top = std::stoi(layout[0].at("top"));
    const int height = std::stoi(layout[0].at("height"));
    for (size_t i = 1; i < layout.size(); ++i) {
      const auto& c = layout[i];
      if (std::stoi(c.at("id")) != control)
        continue;
      const int x = std::stoi(c.at("x")) + std::stoi(c.at("width")) / 2;
      const int y = height - std::stoi(c.at("y")) - std::stoi(c.at("height")) / 2;
      return {left + x, top + y};
    }
    return {-1, -1};
  }
  void Click(uint16_t dialog, uint16_t control) {
    const auto [x, y] = CentreOf(dialog, control);
    ASSERT_GE(x, 0) << "no control " << control << " of dialog " << dialog << "\n" << Report();
    // The pointer goes back to the corner, off every window, so that no window is drawn
    // with something under the pointer.
    x_->Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1", "mousemove",
             "--sync", "0", "0"});
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    x_->Xdo(args);
  }
  void Type(const std::string& text) { x_->Xdo({"type", "--delay", "30", text}); }

  // The window's picture, as the test run wrote it: the frame's size, not one colour, and
  // the title drawn on the title bar (light text on its dark ground, about the middle).
  void ExpectPicture(const std::string& name, int width, int height) {
    SCOPED_TRACE(name);
    const fs::path file = dir_ / "report" / (name + ".png");
    cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << file;
    const int w = cairo_image_surface_get_width(png);
    const int h = cairo_image_surface_get_height(png);
    if (width > 0) {
      EXPECT_EQ(w, width + 2 * kFrame);
      EXPECT_EQ(h, height + 2 * kFrame + kTitle);
    }
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto pixel = [&](int x, int y) {
      return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    };
    std::set<uint32_t> colours;
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2)
        colours.insert(pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the picture is nearly blank";
    // Title text: light pixels in the title bar, left and right of its middle.
    int light = 0;
    int left = w;
    int right = 0;
    for (int y = kFrame; y < kFrame + kTitle; ++y) {
      for (int x = kFrame; x < w - kFrame; ++x) {
        const uint32_t p = pixel(x, y);
        if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200) {
          ++light;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    EXPECT_GT(light, 60) << "no title text";
    EXPECT_LT(left, w / 2);
    EXPECT_GT(right, w / 2);
    // The title keeps clear of the frame, however long it is.
    EXPECT_GE(left, kFrame + 6) << "the title touches the frame";
    EXPECT_LE(right, w - kFrame - 7) << "the title touches the frame";
    cairo_surface_destroy(png);
    docsPictures_.push_back(file);
  }

  // The pictures go into the documentation too (docs/gui/), from one build only, and only
  // when asked (scripts/update-gui-pictures.sh): a test run leaves the source tree as it was.
  void CopyPicturesToDocs() {
#ifdef GUI_DOCS_DIR
    const char* wanted = getenv("TALVEN_GUI_PICTURES_TO_DOCS");
    if (HasFailure() || wanted == nullptr || std::string(wanted) != "1")
      return;
    fs::create_directories(GUI_DOCS_DIR);
    for (const fs::path& p : docsPictures_) {
      const fs::path to = fs::path(GUI_DOCS_DIR) / p.filename();
      const fs::path part = to.string() + ".part";
      fs::copy_file(p, part, fs::copy_options::overwrite_existing);
      fs::rename(part, to);
    }
#endif
  }

  std::unique_ptr<testsupport::TempDir> temp_;
  fs::path dir_;  // temp_'s
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Program> host_;
  std::vector<fs::path> docsPictures_;
};

#define EXPECT_LINE(text, line) \
  EXPECT_NE((text).find(line), std::string::npos) << (line) << "\n" << (text)

// The primary install with the defaults for the monitor: a click on the radio button and
// on OK in dialog 317, dialog 315 while DOSBox detects, the mode chosen by keys.
TEST_F(GuiDemo, ClicksAndKeysToResultZero) {
  Start();
  ASSERT_TRUE(WaitShown("dialog dialog-317")) << Report() << host_->Err();
  ExpectTemplateGeometry(317);
  // The window itself, frame and title bar included, as the X server has it.
  const std::optional<std::string> window =
      x_->WindowNamed("Monitor Configuration/Selection Utility");
  ASSERT_TRUE(window);
  const std::string geometry = x_->Xdo({"getwindowgeometry", *window});
  EXPECT_NE(geometry.find("Position: " + std::to_string(222 - kFrame) + "," +
                          std::to_string(244 - kFrame - kTitle)),
            std::string::npos)
      << geometry;
  EXPECT_NE(geometry.find("Geometry: 584x304"), std::string::npos) << geometry;
  ExpectPicture("dialog-317", 580, 280);

  Click(317, 529);
  Click(317, 1);
  ASSERT_TRUE(WaitShown("dialog dialog-315", 1, 60s)) << Report() << host_->Err();
  ExpectTemplateGeometry(315);
  ExpectPicture("dialog-315", 480, 120);
  ASSERT_TRUE(WaitShown("choose choose-mode", 1, 120s)) << Report() << host_->Err();
  ExpectPicture("choose-mode", 0, 0);
  // The list by size and colours: 1024x768x256, the tenth, is the recommended mode and
  // under the cursor.
  Keys({"Return"});
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(0)) << host_->Err();
  EXPECT_LINE(host_->Out(), "result 0");
  EXPECT_LINE(host_->Out(), "1024x768 256 colours\t1024x768x256");
  // The toolkit found everything it draws with: no warning of an image it cannot load (the
  // i686 build needs the i386 SVG loader for the theme's icons).
  for (const char* warning : {"WARNING", "CRITICAL", "pixbuf", "Pixbuf"})
    EXPECT_EQ(host_->Err().find(warning), std::string::npos) << host_->Err();
  const std::string transcript = Transcript();
  for (const char* line :
       {"dialog 317 open x=222 y=244 title=\"Monitor Configuration/Selection Utility\"",
        "dialog 317 end code=0", "dialog 315 open x=272 y=324", "dialog 315 end code=0",
        "choose mode title=\"Display mode\" -> 10 \"1024x768x256\""})
    EXPECT_LINE(transcript, line);
  CopyPicturesToDocs();
}

// Dialog 315's window is on the screen through the module's five-second wait: the machine
// is held at that Sleep ([clock] hold) until the window has been drawn, with its open line
// in the transcript and no session begun. Once the session runs, its status lines stand in
// a strip below the dialog's window (reported as it shows them), and they go with it.
TEST_F(GuiDemo, Dialog315IsShownThroughItsWaitWithTheSessionsLines) {
  const fs::path machine = testsupport::ScriptedSample(dir_, "scripted-sample");
  const fs::path hold = testsupport::TestMachine::At(machine).HoldSleeps();
  Start(machine);
  ASSERT_TRUE(WaitShown("dialog dialog-317")) << Report() << host_->Err();
  Keys({"space", "Return"});
  ASSERT_TRUE(WaitShown("dialog dialog-315")) << Report() << host_->Err();
  ASSERT_TRUE(x_->WindowNamed("Hardware Determination"));
  const std::string held = Transcript();
  EXPECT_LINE(held, "dialog 315 open x=272 y=324");
  EXPECT_EQ(held.find("session program="), std::string::npos) << held;
  fs::remove(hold);
  // The clock moves on to its second second (the scripted session has no run limit).
  const std::string second =
      "status dialog=315 text=\"DOS session: C:\\TALVEN\\MDOS\\COMMAND.COM /C "
      "C:\\TALVEN\\SVGATMP.BAT | Running for 0:01\"";
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto lines = ReportLines("status dialog=315 ");
        return std::find(lines.begin(), lines.end(), second) != lines.end();
      },
      60s))
      << Report();
  std::ofstream(DemoMachine() / "drives/C/GO.FLG") << "go";
  ASSERT_TRUE(WaitShown("choose choose-mode")) << Report() << host_->Err();
  Keys({"Escape"});
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(1)) << host_->Err();
  EXPECT_TRUE(testsupport::InOrder(
      Transcript(), {"dialog 315 open", "session program=", "dialog 315 end code=0"}))
      << Transcript();
}

// The sample machine with the monitor utility behind a batch file that keeps copies of
// the start-up files as the utility left them (the detection puts the saved ones back).
fs::path UtilitySample(const fs::path& dir) {
  testsupport::TestMachine copy = testsupport::TestMachine::At(dir / "utility-sample");
  copy.CopySample();
  copy.WriteOnDrive("C:\\UTIL\\MONSEL.BAT",
                    "@ECHO OFF\r\nC:\\UTIL\\MONSEL.EXE\r\n"
                    "COPY C:\\CONFIG.SYS C:\\UTIL\\SEEN.SYS\r\n"
                    "COPY C:\\AUTOEXEC.BAT C:\\UTIL\\SEEN.BAT\r\n");
  return copy.Dir();
}

// The tests run on a bare X server and under openbox. ThroughTheLists takes the open-file
// dialog's road through its lists to a file of C:\UTIL: the drives (the focus starts
// there, A: having no disk), C: opened, UTIL opened from the directories, the file's name
// typed.
class GuiDemoDesktops : public GuiDemo, public ::testing::WithParamInterface<bool> {
 protected:
  bool WithWindowManager() const override { return GetParam(); }

  void ThroughTheLists(const std::string& file) {
    ASSERT_TRUE(WaitShown("filedlg")) << Report();
    Keys({"Return"});                  // C:, where the drives list starts
    Keys({"alt+i", "End", "Return"});  // UTIL, the last of C:'s directories
    Keys({"alt+n"});
    Type(file);
    Keys({"Return"});
  }
};

// The road through the utility dialogs: dialog 316 with its help beside it, the
// missing-program box with its own help, and the open-file dialog through its lists; the
// utility's own menu in DOSBox's window takes a key from the keyboard.
TEST_P(GuiDemoDesktops, UtilityDialogsAndTheUtilityMenuInDosbox) {
  const fs::path machine = UtilitySample(dir_);
  Start(machine);
  ASSERT_TRUE(WaitShown("dialog dialog-317")) << Report() << host_->Err();
  Keys({"Down", "Return"});  // the utility (an arrow sets the radio button); OK
  ASSERT_TRUE(WaitShown("dialog dialog-316")) << Report() << host_->Err();
  ExpectTemplateGeometry(316);
  ExpectPicture("dialog-316", 580, 280);
  const std::optional<std::string> w316 =
      x_->WindowNamed("Monitor Configuration/Selection Utility Location");
  const std::optional<std::string> w317 =
      x_->WindowNamed("Monitor Configuration/Selection Utility");
  ASSERT_TRUE(w316 && w317);
  // 316 belongs to 317 and is modal, as the module runs it.
  EXPECT_EQ(x_->TransientFor(*w316), std::stoul(*w317));
  const std::vector<std::string> state = x_->NetWmState(*w316);
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL"), state.end());

  // F1: the help viewer, beside the dialog, not over it; the whole panel in view or a scroll
  // bar that shows it is not; the keyboard stays with the dialog.
  Keys({"F1"});
  ASSERT_TRUE(WaitShown("help help-316")) << Report();
  ExpectPicture("help-316", 0, 0);
  EXPECT_TRUE(WaitTranscript("help window=316 panel="));
  const auto help = LastLine("help help-316 ");
  EXPECT_FALSE(RectOf(help).Overlaps(DialogFrame(316)))
      << RectOf(help) << " over " << DialogFrame(316);
  EXPECT_TRUE(help.at("fits") == "1" || help.at("scrollbar") == "1") << Report();
  const std::optional<std::string> helpWindow = x_->WindowNamed("Display Driver Install Help");
  ASSERT_TRUE(helpWindow);
  EXPECT_EQ(x_->TransientFor(*helpWindow), std::stoul(*w316));

  // A program that does not exist, typed and Enter: the dialog's OK (not the help's Close)
  // and the module's box. Its title is wider than its text: the box is centred all the
  // same, its title clear of the frame.
  Type("C:\\X.EXE");
  Keys({"Return"});
  ASSERT_TRUE(WaitShown("msgbox")) << Report();
  std::string what;
  std::string boxName;  // msgbox-N, N the box's window id
  std::istringstream(ReportLines("msgbox ").back()) >> what >> boxName;
  ExpectPicture(boxName, 0, 0);
  const Rect box = RectOf(LastLine("msgbox "));
  EXPECT_NEAR(box.x + box.width / 2.0, 512, 1.0) << box;
  EXPECT_NEAR(box.y + box.height / 2.0, 384, 1.0) << box;
  // The box's Help: its panel replaces 316's; Enter is the box's OK, and the box's help
  // goes with the box.
  Keys({"F1"});
  ASSERT_TRUE(WaitShown("help help-" + boxName.substr(7))) << Report();
  Keys({"Return"});
  ASSERT_TRUE(WaitTranscript("msgbox id=")) << Transcript();
  EXPECT_LINE(Transcript(), "text=\"The file C:\\\\X.EXE does not exist.\"");
  EXPECT_TRUE(WaitUntil([&] { return !x_->WindowNamed("Display Driver Install Help"); }, 30s))
      << "the help window outlived its box";

  // Locate: the open-file dialog, through its lists.
  Click(316, 531);
  ASSERT_TRUE(WaitShown("filedlg")) << Report();
  ExpectPicture("filedlg", 0, 0);
  ThroughTheLists("MONSEL.BAT");
  ASSERT_TRUE(WaitTranscript("-> \"C:\\\\UTIL\\\\MONSEL.BAT\"")) << Transcript();
  // Locate has the focus since its click: OK by the mouse. The utility runs in the
  // detection.
  Click(316, 1);

  // The utility's menu in DOSBox's window: the key 3, pressed on the keyboard with nothing
  // but the front end to put the focus there, chooses monitor type 3. It is pressed again
  // until the utility's batch file has gone on (a key before the session reads keys could
  // be lost), so the test waits on what the session did, not on the clock.
  ASSERT_TRUE(WaitShown("dialog dialog-315", 1, 60s)) << Report() << host_->Err();
  const fs::path seen = DemoMachine() / "drives/C/UTIL/SEEN.SYS";
  ASSERT_TRUE(WaitUntil(
      [&] {
        x_->Xdo({"key", "3"});
        return WaitUntil([&] { return fs::exists(seen); }, 1s);
      },
      90s))
      << Report() << host_->Err();
  ASSERT_TRUE(WaitShown("choose choose-mode", 1, 120s)) << Report() << host_->Err();
  Keys({"Return"});  // the recommended mode
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(0)) << host_->Err();

  // The utility wrote the choice into the start-up files; the detection put them back.
  const fs::path c = DemoMachine() / "drives/C";
  EXPECT_LINE(ReadFile(c / "UTIL/SEEN.SYS"), "REM MONITOR=SVGA1024") << Report();
  EXPECT_LINE(ReadFile(c / "UTIL/SEEN.BAT"), "SET MONITOR=SVGA1024");
  EXPECT_EQ(ReadFile(c / "CONFIG.SYS"), ReadFile(machine / "drives/C/CONFIG.SYS"));
  EXPECT_EQ(ReadFile(c / "AUTOEXEC.BAT"), ReadFile(machine / "drives/C/AUTOEXEC.BAT"));
  const std::string transcript = Transcript();
  for (const char* line :
       {"dialog 316 end code=1", "dialog 317 end code=0",
        "session program=\"C:\\\\TALVEN\\\\MDOS\\\\COMMAND.COM\" inputs=\"/C "
        "C:\\\\TALVEN\\\\SVGATMP.BAT\" type=4 -> 0",
        "dialog 315 end code=0", "choose mode title=\"Display mode\" -> 10 \"1024x768x256\""})
    EXPECT_LINE(transcript, line);
  EXPECT_EQ(ReadFile(c / "TALVEN/SVGATMP.BAT"),
            "CALL C:\\UTIL\\MONSEL.BAT\r\nC:\\TALVEN\\SVGA.EXE ON");
  if (!WithWindowManager())
    CopyPicturesToDocs();
}

// The utility road as a person takes it: MONSEL.EXE itself, found through the open-file
// dialog, waiting in its menu for a key (no /T:n). DOSBox's window lies beside dialog 315,
// not over it, with the machine's name; 315 says where to choose; a key pressed on the
// keyboard (no focus change by the test) reaches the menu; the install ends with result 0.
TEST_P(GuiDemoDesktops, TheUtilityWaitsForAKeyInDosboxsWindow) {
  Start();
  ASSERT_TRUE(WaitShown("dialog dialog-317")) << Report() << host_->Err();
  Keys({"Down", "Return"});
  ASSERT_TRUE(WaitShown("dialog dialog-316")) << Report() << host_->Err();
  Click(316, 531);
  ThroughTheLists("MONSEL.EXE");
  ASSERT_TRUE(WaitTranscript("-> \"C:\\\\UTIL\\\\MONSEL.EXE\"")) << Transcript();
  Click(316, 1);

  ASSERT_TRUE(
      WaitUntil([&] { return !ReportLines("dosbox program=MONSEL focus=dosbox").empty(); }, 90s))
      << Report() << host_->Err();
  EXPECT_FALSE(ReportLines("status dialog-315 dosbox=\"Choose in the DOSBox window\"").empty());
  const std::optional<std::string> dosbox = x_->WindowNamed("TALVEN machine: DOS session - MONSEL");
  ASSERT_TRUE(dosbox) << "DOSBox's window is not named for the machine";
  const std::optional<std::string> w315 = x_->WindowNamed("Hardware Determination");
  ASSERT_TRUE(w315);
  // Where the windows are now, as the server has them: DOSBox's frame (as the front end
  // placed it) beside 315's window with its status line.
  ASSERT_TRUE(WaitUntil([&] { return x_->FocusedToplevel() == std::stoul(*dosbox); }, 30s))
      << "DOSBox's window did not get the keyboard";
  const auto placed = LastLine("dosbox left=");
  const Rect dosboxFrame = RectOf(placed);
  const std::string geometry = x_->Xdo({"getwindowgeometry", *w315});
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(
      std::sscanf(geometry.substr(geometry.find("Position:")).c_str(), "Position: %d,%d", &x, &y),
      2)
      << geometry;
  ASSERT_EQ(std::sscanf(geometry.substr(geometry.find("Geometry:")).c_str(), "Geometry: %dx%d",
                        &width, &height),
            2)
      << geometry;
  const Rect dialog{x, y, width, height};
  EXPECT_FALSE(dosboxFrame.Overlaps(dialog)) << dosboxFrame << " over " << dialog;
  // The screen as a person sees it then, for the documents.
  const fs::path screen = dir_ / "report" / "dosbox-beside-315.png";
  ASSERT_TRUE(x_->Screenshot(screen));
  docsPictures_.push_back(screen);
  EXPECT_GE(dosboxFrame.x, 0);
  EXPECT_GE(dosboxFrame.y, 0);
  EXPECT_LE(dosboxFrame.x + dosboxFrame.width, 1024);
  EXPECT_LE(dosboxFrame.y + dosboxFrame.height, 768);

  // The key, by the keyboard (XTEST), until the session has gone on.
  ASSERT_TRUE(WaitUntil(
      [&] {
        x_->Xdo({"key", "3"});
        return WaitUntil([&] { return !ReportLines("dosbox gone").empty(); }, 2s);
      },
      90s))
      << Report() << host_->Err();
  ASSERT_TRUE(WaitShown("choose choose-mode", 1, 120s)) << Report() << host_->Err();
  EXPECT_FALSE(ReportLines("status dialog-315 dosbox=\"\"").empty()) << Report();
  Keys({"Return"});
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(0)) << host_->Err();
  EXPECT_LINE(host_->Out(), "result 0");
  EXPECT_LINE(Transcript(), "dialog 315 end code=0");
  // The documents show the screen under a window manager: DOSBox's window with its frame
  // and the title the front end gave it.
  if (WithWindowManager())
    CopyPicturesToDocs();
}

INSTANTIATE_TEST_SUITE_P(Desktops, GuiDemoDesktops, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

// A key held down since before a window was shown does not answer it: Enter sent to
// dialog 317's window by xdotool (key --window; the key stays down once the window is
// gone, and the server repeats it) must not take the mode list before anybody saw it.
TEST_F(GuiDemo, AKeyHeldFromAnEarlierWindowDoesNotAnswerTheModeList) {
  Start();
  ASSERT_TRUE(WaitShown("dialog dialog-317")) << Report() << host_->Err();
  const std::optional<std::string> w317 =
      x_->WindowNamed("Monitor Configuration/Selection Utility");
  ASSERT_TRUE(w317);
  Click(317, 529);
  x_->Xdo({"keydown", "--window", *w317, "Return"});
  ASSERT_TRUE(WaitShown("choose choose-mode", 1, 120s)) << Report() << host_->Err();
  EXPECT_EQ(Transcript().find("choose mode"), std::string::npos) << Transcript();
  x_->Xdo({"keyup", "Return"});
  Keys({"Down", "Return"});
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(0)) << host_->Err();
  // The list opens on the recommended 1024x768x256; one down is 1024x768x65536.
  EXPECT_LINE(Transcript(), "choose mode title=\"Display mode\" -> 11 \"1024x768x65536\"");
}

// The sample machine with a scripted session whose PATH begins with the diskette drive A:
// (tests/support/scripted_sample.h).
fs::path DisketteOnPathSample(const fs::path& dir) {
  return testsupport::ScriptedSample(
      dir, "diskette-sample",
      {.modeData = "Graphics Mode: 640x480x256.\r\nGraphics Mode: 1024x768x256.\r\n",
       .pathOverDiskette = true});
}

// The hard-error box, first from the host's thread (the module looks for SVGA.EXE along
// the PATH), then from the detection thread above dialog 315 (it looks for the command
// interpreter); each dismissed by Enter, and the install goes on.
TEST_F(GuiDemo, TheHardErrorBoxFromBothThreads) {
  Start(DisketteOnPathSample(dir_));
  ASSERT_TRUE(WaitShown("dialog dialog-317")) << Report() << host_->Err();
  Keys({"space", "Return"});
  ASSERT_TRUE(WaitShown("msgbox hard-error-box")) << Report() << host_->Err();
  ExpectPicture("hard-error-box", 0, 0);
  Keys({"Return"});
  ASSERT_TRUE(WaitShown("msgbox hard-error-box", 2)) << Report() << host_->Err();
  Keys({"Return"});
  ASSERT_TRUE(WaitUntil([&] { return !x_->WindowNamed("Drive Not Ready"); }, 30s));
  std::ofstream(DemoMachine() / "drives/C/GO.FLG") << "go";
  ASSERT_TRUE(WaitShown("choose choose-mode")) << Report() << host_->Err();
  Keys({"Return"});
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(0)) << host_->Err();
  const std::string transcript = Transcript();
  const size_t first = transcript.find("hard-error-box drive=A");
  ASSERT_NE(first, std::string::npos) << transcript;
  const size_t second = transcript.find("hard-error-box drive=A", first + 1);
  ASSERT_NE(second, std::string::npos) << transcript;
  EXPECT_LT(transcript.find("dialog 315 open"), second) << transcript;
  EXPECT_LINE(transcript, "session program=\"C:\\\\UTIL\\\\COMMAND.COM\"");
  CopyPicturesToDocs();
}

// The host's own choices of the secondary install: the adapter and the monitor by keys,
// on a machine that names the graphical front end itself.
TEST_F(GuiDemo, TheSecondaryInstallsChoices) {
  testsupport::TestMachine sample = testsupport::TestMachine::At(dir_ / "sample");
  sample.CopySample();
  sample.SetToml("ui", "frontend", "\"gui\"");
  const fs::path machine = sample.Dir();
  Run({"--machine", machine.string(), "secondary", "--selected"});
  ASSERT_TRUE(WaitShown("choose choose-adapter")) << Report() << host_->Err();
  ExpectPicture("choose-adapter", 0, 0);
  Keys({"Down", "Return"});
  ASSERT_TRUE(WaitShown("choose choose-monitor")) << Report() << host_->Err();
  Keys({"Down", "Down", "Return"});
  ASSERT_EQ(host_->WaitForExit(60s), std::optional<int>(0)) << host_->Err();
  EXPECT_LINE(host_->Out(), "result 0");
  const std::string transcript = ReadFile(machine / "transcript.txt");
  EXPECT_LINE(transcript,
              "choose adapter title=\"Display adapter\" -> 2 \"Tseng Labs ET4000/W32\"");
  EXPECT_LINE(transcript, "choose monitor title=\"Monitor type\" -> 3 ");
  CopyPicturesToDocs();
}

}  // namespace
}  // namespace gui_test
