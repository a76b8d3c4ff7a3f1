// The boundary between libtalven.so and the graphical front end, libtalven-gui.so.
//
// The graphical front end lives in an object of its own, linked against GTK 3, which
// libtalven loads (dlopen) only when a run chooses it: a process that shows its windows on
// a terminal or answers them from a script never loads the toolkit. libtalven's own
// symbols are hidden, so nothing here is a call into libtalven by name: the plug-in gets
// what it needs of the machine as objects with virtual functions, and hands back a
// FrontEnd (system/ui/frontend_interface.h), which the engine calls the same way.
//
// The plug-in is built with each build's compiler (for i386 in the shipping build, with
// Debian's i386 GTK beside the amd64 one), so both sides share one C++ ABI and the
// std:: types below cross the boundary as they are.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/ui/frontend_interface.h"

namespace talven::ui::gui {

// What the open-file dialog shows and does, over the machine's drives and through its DOS
// path rules (libtalven's browser behind it: the same one the terminal's dialog uses).
class Browser {
 public:
  virtual ~Browser() = default;
  virtual std::vector<FileDialogView::Drive> Drives() const = 0;
  virtual char Drive() const = 0;
  virtual std::string Directory() const = 0;  // "C:\" or "C:\UTIL"
  virtual std::string Pattern() const = 0;
  virtual std::string Problem() const = 0;  // why the directory shows nothing, "" when it can
  virtual std::vector<std::string> Directories() const = 0;  // ".." first unless in the root
  virtual std::vector<std::string> Files() const = 0;
  virtual void ChangeDrive(char letter) = 0;
  virtual void Enter(const std::string& directory) = 0;
  virtual std::string FullName(const std::string& file) const = 0;
  // What OK does with the text of the file name field: a chosen file's full name, or
  // nothing with why empty (the listing changed: a pattern, drive or directory), or
  // nothing with why saying what is wrong.
  virtual std::optional<std::string> Submit(const std::string& typed, std::string& why) = 0;
};

struct Setup {
  int screenWidth = 1024;  // the machine's [screen]
  int screenHeight = 768;
  std::function<std::unique_ptr<Browser>(const FileDialogView&)> openBrowser;
  // The class (WM_CLASS) of the DOS session's DOSBox window: the front end places it
  // beside the dialog that waits for the session, and gives it the keyboard.
  std::string dosboxWindowClass;
  // Where the front end writes what it shows for tests and documents (a line per window
  // and its controls' allocations, and a PNG of each window): "" for nowhere.
  std::string reportDirectory;
};

// The plug-in's one exported function: the front end, or nothing with a message in error
// (no display, the toolkit cannot start).
using CreateFunction = bool(const Setup& setup, std::shared_ptr<FrontEnd>& front,
                            std::string& error);
inline constexpr const char kCreateSymbol[] = "TalvenGuiCreate";
inline constexpr const char kPluginFile[] = "libtalven-gui.so";

}  // namespace talven::ui::gui
