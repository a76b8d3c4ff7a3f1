// The terminal front end's own windows above the dialogs: message boxes (and the
// hard-error box), the help viewer, the host's choices and the open-file dialog. Each
// knows its size, draws itself and takes keys; the front end runs them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/ui/frontend_interface.h"
#include "system/ui/terminal/edit_line.h"
#include "system/ui/terminal/file_browser.h"
#include "system/ui/terminal/keys.h"
#include "system/ui/terminal/layout.h"
#include "system/ui/terminal/screen.h"

namespace talven::ui::term {

class Popup {
 public:
  virtual ~Popup() = default;
  // Its window on a terminal of rows by cols cells; fits is false when it does not fit.
  virtual CellRect Place(int rows, int cols, bool& fits) const = 0;
  // The fewest rows and columns it needs (of a terminal cols wide), for the notice of a
  // terminal too small.
  virtual std::pair<int, int> Needs(int cols) const = 0;
  virtual void Draw(Screen& screen, const CellRect& at) = 0;
  enum class Outcome { Going, Done, Refused };
  virtual Outcome OnKey(const Key& key) = 0;
  // The keys it takes, for the key bar.
  virtual std::string Hint() const = 0;
  // Drawn above every other window (a system-modal box, the hard-error box).
  bool systemModal = false;
};

// A message box: icon, title, the text wrapped to fit, its buttons and a Help button.
class MessageBoxPopup final : public Popup {
 public:
  explicit MessageBoxPopup(const MessageBoxView& view);
  CellRect Place(int rows, int cols, bool& fits) const override;
  std::pair<int, int> Needs(int cols) const override;
  void Draw(Screen& screen, const CellRect& at) override;
  Outcome OnKey(const Key& key) override;
  std::string Hint() const override;
  BoxInput Result() const { return result_; }

 private:
  struct Button {
    std::string text;  // with its mnemonic tilde
    bool help = false;
    uint32_t id = 0;
  };
  // The icon's columns (with the blanks after it), none without one.
  int IconWidth() const;
  std::vector<std::string> Lines(int width) const;
  int TextWidth(int cols) const;
  // The icon and the text as one block: its columns.
  int BlockWidth(const std::vector<std::string>& lines) const;
  int ButtonsWidth() const;

  MessageBoxView view_;
  std::vector<Button> buttons_;
  size_t focus_ = 0;
  BoxInput result_;
};

// A help panel, shown beside the window it was asked for. It takes no keys of its own:
// that window keeps the keyboard (Enter still presses its OK), and the front end hands the
// panel the few keys it takes (Esc and F1 close it, PgUp and PgDn scroll it).
class HelpPanel {
 public:
  explicit HelpPanel(const HelpView& view);
  // Where it goes between the rows top and bottom (one past the last) of a terminal of cols
  // columns: beside owner (the window's frame) where 40 columns are free on one side, else
  // below or above it where 8 rows are; else over the rows above the window's focus (the
  // row of its focused control), or below the focus where too few are above, so that the
  // window's texts go under it but never its focus. Nothing where fewer than 5 rows or 30
  // columns are left.
  std::optional<CellRect> Place(const CellRect& owner, int focusRow, int top, int bottom,
                                int cols) const;
  void Draw(Screen& screen, const CellRect& at);
  // PgUp and PgDn scroll it: true when it took the key.
  bool Scroll(const Key& key);
  std::string Hint() const;

 private:
  std::vector<std::string> Lines(int width) const;
  int PanelWidth(int cols) const;

  HelpView view_;
  int top_ = 0;        // the first line shown
  int pageRows_ = 1;   // lines shown at the last drawing
  int lineCount_ = 0;  // lines at the last drawing
};

// The host's choice of a mode, adapter or monitor: a list to pick from.
class ChoicePopup final : public Popup {
 public:
  explicit ChoicePopup(const ChoiceView& view);
  CellRect Place(int rows, int cols, bool& fits) const override;
  std::pair<int, int> Needs(int cols) const override;
  void Draw(Screen& screen, const CellRect& at) override;
  Outcome OnKey(const Key& key) override;
  std::string Hint() const override;
  std::optional<size_t> Result() const { return result_; }

 private:
  // Tab goes round the list, OK and Cancel.
  enum class Part { List, Ok, Cancel };

  std::vector<std::string> shown_;  // the items as shown (a mode also in words)
  ChoiceView view_;
  Part focus_ = Part::List;
  size_t cursor_ = 0;
  int top_ = 0;
  int pageRows_ = 1;
  std::optional<size_t> result_;
};

// The open-file dialog over the machine's drives.
class FileDialogPopup final : public Popup {
 public:
  FileDialogPopup(const FileDialogView& view, const MachineConfig& machine);
  CellRect Place(int rows, int cols, bool& fits) const override;
  std::pair<int, int> Needs(int cols) const override;
  void Draw(Screen& screen, const CellRect& at) override;
  Outcome OnKey(const Key& key) override;
  std::string Hint() const override;
  std::optional<std::string> Result() const { return result_; }

 private:
  enum class Part { Name, Drives, Directories, Files, Ok, Cancel };
  struct List {
    size_t cursor = 0;
    int top = 0;
  };
  Outcome Activate(Part part);
  Outcome MoveIn(Part part, int delta);
  void Changed();  // after the browser's directory changed
  size_t Count(Part part) const;
  void DrawList(Screen& screen, Part part, const CellRect& at, const std::string& heading,
                const std::vector<std::string>& items, List& list);

  FileDialogView view_;
  FileBrowser browser_;
  EditLine name_;
  Part focus_ = Part::Name;
  List drives_, directories_, files_;
  int pageRows_ = 1;
  std::string message_;
  std::optional<std::string> result_;
};

}  // namespace talven::ui::term
