/*
 * Starts child processes for GUI tests and asks a private X server about the windows they show.
 * XServer launches Xvfb, reads the display number it picks from a pipe and, on request, starts
 * openbox and polls until that has announced itself; an empty display_ is the mark of failure. Its
 * queries either open a short-lived Xlib connection to display_ or run xdotool with DISPLAY set to
 * it. Program runs the tested executable with its output going to files, and is given its display
 * through the environment entries the caller passes. Both classes own their child processes and
 * reap them in their destructors.
 */
#include "tests/gui/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"

extern char** environ;

namespace gui_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The environment with entries added (replacing those of the same name).
std::vector<std::string> Environment(const std::vector<std::string>& added) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The comparison includes the '=', so an added "HOME=/tmp/x" replaces "HOME=/root" but leaves
    // "HOMEPAGE=..." alone.
    for (const std::string& a : added)
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == a.substr(0, a.find('=') + 1);
    if (!replaced)
      env.push_back(entry);
  }
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

// Looks program up in PATH when it has no slash. Returns -1 when the start fails; the callers keep
// that value as "no child". The caller still owns actions and destroys them afterwards.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, posix_spawn_file_actions_t* actions) {
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go into argvStrings, so they are taken after its last insertion: growing the
  // vector later would leave them dangling. The same holds for envStrings below, a copy because
  // posix_spawnp takes non-const char pointers.
  for (std::string& a : argvStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = env;
  std::vector<char*> envp;
  for (std::string& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  return pid;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit,
               std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is looked at before the clock, so done() runs at least once even with a limit of
  // 0, and once more after the last sleep. A slow done() can stretch the wait beyond limit, as it
  // is not interrupted.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  std::string word;
  // "what" exists even for an empty line, then with an empty value.
  words >> fields["what"];
  while (words >> word) {
    // Splits at the first '=', so "text=a=b" gives text the value "a=b". Words without '=' are
    // dropped, and a repeated key keeps its last value. Values cannot hold spaces, since those end
    // the word.
    const size_t eq = word.find('=');
    if (eq != std::string::npos)
      fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// ---- XServer ---------------------------------------------------------------------------------

namespace {

// A connection of the test's own to the server, for what xdotool does not tell.
using Connection = std::unique_ptr<Display, int (*)(Display*)>;
Connection Connect(const std::string& display) {
  return Connection(XOpenDisplay(display.c_str()), XCloseDisplay);
}

// A property's values of 32 bits, empty when it is not there.
std::vector<unsigned long> Property32(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> values;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most 64 values. A property of another type also returns Success, but with a count of
  // 0, so it comes out empty like a missing one.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands over format 32 data as an array of unsigned long, even where a long has 64 bits;
    // reading it as uint32_t would give wrong values there.
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    values.assign(v, v + count);
  }
  if (data)
    XFree(data);
  return values;
}

// File actions (initialised here) that give a child /dev/null for its input and output.
void QuietIo(posix_spawn_file_actions_t& actions) {
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;  // a window that went meanwhile: the answer is "none"
}

}  // namespace

XServer::XServer(int width, int height, bool windowManager, const fs::path& home) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return;
  posix_spawn_file_actions_t actions;
  QuietIo(actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
  // Without -noreset the server would reset itself whenever its last client disconnects, and the
  // queries here connect and disconnect all the time.
  pid_ = Spawn("Xvfb",
               {"-displayfd", "3", "-screen", "0",
                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                "-noreset"},
               Environment({}), &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before reading: otherwise a server that dies
  // early would never produce end of file, and the read below would hang.
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty())
    return;
  // "99" followed by a newline becomes ":99". This comes before the window manager part, which
  // needs display_ for openbox's environment and for WindowManagerReady.
  display_ = ":" + number;
  // Xlib's default handler ends the process on a protocol error, such as a query for a window just
  // closed. The replacement applies to the whole process, not to one connection.
  XSetErrorHandler(IgnoreErrors);
  if (!windowManager)
    return;
  posix_spawn_file_actions_t wmActions;
  QuietIo(wmActions);
  windowManager_ = Spawn("openbox", {"--sm-disable"},
                         Environment({"DISPLAY=" + display_, "HOME=" + home.string(),
                                      "XDG_CONFIG_HOME=" + (home / "config").string()}),
                         &wmActions);
  posix_spawn_file_actions_destroy(&wmActions);
  // Clearing display_ makes Ok() false, while both process ids stay set so that the destructor
  // still ends whatever was started.
  if (windowManager_ <= 0 || !WaitUntil([&] { return WindowManagerReady(); }, 60s))
    display_.clear();
}

bool XServer::WindowManagerReady() const {
  Connection c = Connect(display_);
  return c &&
         !Property32(c.get(), DefaultRootWindow(c.get()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
              .empty();
}

// window is a numeric id as text, the form xdotool prints; std::stoul throws on anything that does
// not start with a number.
unsigned long XServer::TransientFor(const std::string& window) const {
  Connection c = Connect(display_);
  Window owner = 0;
  if (!c || !XGetTransientForHint(c.get(), std::stoul(window), &owner))
    return 0;
  return owner;
}

std::vector<std::string> XServer::NetWmState(const std::string& window) const {
  std::vector<std::string> names;
  Connection c = Connect(display_);
  if (!c)
    return names;
  for (unsigned long atom : Property32(c.get(), std::stoul(window), "_NET_WM_STATE", XA_ATOM)) {
    if (char* name = XGetAtomName(c.get(), atom)) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

// Climbs to the root's child, then searches downwards if that is a frame. With root > frame 10 >
// client 20 > button 30, asking for 30 climbs to 10, finds no WM_STATE there and descends to 20.
// Without a window manager no WM_STATE turns up, and the root's child itself is the answer. A
// window that vanishes during the climb gives 0.
unsigned long XServer::Toplevel(unsigned long window) const {
  Connection c = Connect(display_);
  if (!c)
    return 0;
  Window w = window;
  // Up to the root's child; below a window manager's frame, down to the window inside
  // it that has WM_STATE (the client).
  while (true) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.get(), w, &root, &parent, &children, &count))
      return 0;
    if (children)
      XFree(children);
    if (parent == root || parent == 0)
      break;
    w = parent;
  }
  if (!Property32(c.get(), w, "WM_STATE", XInternAtom(c.get(), "WM_STATE", False)).empty())
    return w;
  // A frame: the client is the window with WM_STATE within it.
  std::function<Window(Window)> client = [&](Window at) -> Window {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.get(), at, &root, &parent, &children, &count))
      return 0;
    Window found = 0;
    // Depth first: a child is tested before its own descendants, and the search stops at the first
    // match. The children list is freed after the loop because the recursion still reads from it.
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (!Property32(c.get(), children[i], "WM_STATE", XInternAtom(c.get(), "WM_STATE", False))
               .empty())
        found = children[i];
      else
        found = client(children[i]);
    }
    if (children)
      XFree(children);
    return found;
  };
  const Window inside = client(w);
  return inside ? inside : w;
}

bool XServer::Screenshot(const fs::path& file) const {
  Connection c = Connect(display_);
  if (!c)
    return false;
  ::Display* d = c.get();
  const int width = DisplayWidth(d, DefaultScreen(d));
  const int height = DisplayHeight(d, DefaultScreen(d));
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image)
    return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are stride bytes apart and pixels 4 bytes: with a stride of 4096, pixel (2, 1) lies at
  // 4096 + 8 = 4104. RGB24 uses the low 24 bits of each 32-bit pixel, hence the mask.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      *reinterpret_cast<uint32_t*>(data + y * stride + x * 4) =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  // Cairo has to be told that the pixels were changed behind its back before it reads the surface
  // again.
  cairo_surface_mark_dirty(surface);
  // Written under a neighbouring name and then renamed, so that whoever waits for file to appear
  // does not find it half written.
  const std::string part = file.string() + ".part";
  const bool written = cairo_surface_write_to_png(surface, part.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  std::error_code ec;
  fs::rename(part, file, ec);
  return written && !ec;
}

unsigned long XServer::FocusedToplevel() const {
  Connection c = Connect(display_);
  if (!c)
    return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.get(), &focus, &revert);
  // These two are special values, not window ids, so there is no tree to climb.
  if (focus == None || focus == PointerRoot)
    return 0;
  return Toplevel(focus);
}

// The window manager goes first, while its server still runs. The checks for a positive id matter:
// kill with -1 would signal every process the user may signal.
XServer::~XServer() {
  if (windowManager_ > 0) {
    kill(windowManager_, SIGTERM);
    testsupport::Reap(windowManager_);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    testsupport::Reap(pid_);
  }
}

std::string XServer::Xdo(const std::vector<std::string>& args, int* status) const {
  const testsupport::ChildResult r =
      testsupport::RunChild("xdotool", args, 30, {"DISPLAY=" + display_});
  if (status)
    *status = r.exitStatus;
  std::string out = r.out;
  // Only the end is trimmed; newlines between results stay, and WindowMatching relies on them to
  // pick the first.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

std::optional<std::string> XServer::WindowNamed(const std::string& name) const {
  // The name is a regular expression for xdotool: anchored, and the title's own
  // characters taken literally.
  std::string pattern = "^";
  for (char c : name) {
    // The title "Save (1)?" becomes the pattern "^Save \(1\)\?$".
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      pattern += '\\';
    pattern += c;
  }
  pattern += "$";
  return WindowMatching(pattern);
}

std::optional<std::string> XServer::WindowMatching(const std::string& pattern) const {
  int status = 0;
  const std::string out = Xdo({"search", "--name", pattern}, &status);
  if (status != 0 || out.empty())
    return std::nullopt;
  // xdotool prints one id per line. With a single match find gives npos, and substr then returns
  // the whole text.
  return out.substr(0, out.find('\n'));
}

// ---- Program ---------------------------------------------------------------------------------

Program::Program(const fs::path& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const fs::path& directory)
    : directory_(directory) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (directory / "out.txt").string();
  const std::string err = (directory / "err.txt").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC empties what an earlier run left in the same directory, so Out() and Err() do not mix
  // two runs.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_ = Spawn(program.string(), args, Environment(env), &actions);
  posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
  // A set status_ means the child has already been reaped; its id may by then belong to another
  // process, which must not be killed.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    testsupport::Reap(pid_);
  }
}

std::optional<int> Program::WaitForExit(std::chrono::seconds limit) {
  // A child can be reaped only once, so later calls return the stored status. A program that never
  // started gives nothing at once instead of waiting out the limit.
  if (status_ || pid_ <= 0)
    return status_;
  WaitUntil(
      [&] {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, so the polling goes on.
        if (waitpid(pid_, &status, WNOHANG) != pid_)
          return false;
        // Death by signal is reported the way shells do: SIGKILL (9) gives 137, while a normal
        // exit(3) gives 3.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return status_;
}

std::string Program::Out() const {
  return ReadFile(directory_ / "out.txt");
}

std::string Program::Err() const {
  return ReadFile(directory_ / "err.txt");
}

}  // namespace gui_test
