// A private X server (Xvfb) for one test, and what a test does on it: run a program with
// the server as its display, drive it with xdotool, read what the graphical front end
// reports of its windows. Every wait has a limit and looks at state (a line of a file, a
// window), never at the clock alone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gui_test {

class XServer {
 public:
  // Starts Xvfb with one screen of width x height; the server picks a free display
  // number (-displayfd), so tests can run side by side. With windowManager, Debian's
  // openbox manages its windows (with a configuration home of its own in home), and the
  // server is Ok once openbox has said so on the root window.
  XServer(int width, int height, bool windowManager = false,
          const std::filesystem::path& home = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool Ok() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }  // ":N"

  // xdotool with this display: its standard output, trimmed; status its exit status.
  std::string Xdo(const std::vector<std::string>& args, int* status = nullptr) const;
  // The id of the first window whose name is exactly name, nothing when there is none.
  std::optional<std::string> WindowNamed(const std::string& name) const;
  // The id of the first window whose name matches the regular expression, if any.
  std::optional<std::string> WindowMatching(const std::string& pattern) const;
  // The window's WM_TRANSIENT_FOR (0 for none), and the atoms of its _NET_WM_STATE.
  unsigned long TransientFor(const std::string& window) const;
  std::vector<std::string> NetWmState(const std::string& window) const;
  // The id of the window with the keyboard focus, as the server has it: its toplevel's,
  // with or without a window manager (0 for none).
  unsigned long FocusedToplevel() const;
  // The whole screen's picture as a PNG file.
  bool Screenshot(const std::filesystem::path& file) const;
  // A window's toplevel (the child of the root that holds it, or the window a window
  // manager's frame holds when there is one).
  unsigned long Toplevel(unsigned long window) const;

 private:
  bool WindowManagerReady() const;
  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};

// A program run in the background with the server as its display; its output goes to
// files in a directory.
class Program {
 public:
  Program(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::filesystem::path& directory);
  ~Program();  // kills it when it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // The exit status once it has ended, nothing when it has not within limit.
  std::optional<int> WaitForExit(std::chrono::seconds limit);
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path directory_;
};

// Waits until done() holds, looking again every so often; false after limit.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(20));

using testsupport::ReadFile;

// A line of the front end's report ("control dialog=317 index=8 id=529 kind=radio x=30 ...")
// as its key=value fields; the first word under "what".
std::map<std::string, std::string> Fields(const std::string& line);

}  // namespace gui_test
