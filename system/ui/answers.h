// The answers file of the script front end: one action a line (docs/windowing.md).
//
//   317 check 530            dialog 317: set radio button (or check box) 530
//   317 uncheck 531          dialog 317: clear check box 531
//   317 press 1              dialog 317: push button 1 (a help button asks for help)
//   316 type C:\UTIL\X.EXE   the entry field of dialog 316 gets the rest of the line
//   316 focus 503            the keyboard focus goes to control 503
//   316 close                the close command
//   316 help                 the help key
//   box 1312 press 1         message box with window id 1312: its button 1 (OK)
//   box 1312 help            ... its Help button (the box stays up)
//   file C:\UTIL\X.EXE       open-file dialog: choose this file
//   file cancel              ... cancel it
//   choose 1024x768x256      the host's choice: the item with this text
//   adapter 2 / monitor 2    the host's adapter / monitor choice: item 2 (from 1)
//
// '#' starts a comment at the start of a line or after a blank. A text that holds " #"
// (or begins or ends with blanks) is written in double quotes, with \" and \\ inside.
// The file is UTF-8; typed texts and file names become code page 850.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/ui/frontend_interface.h"

namespace talven::ui {

struct Action {
  enum class Kind { Dialog, Box, File, Choose, Pick, Bad };
  Kind kind = Kind::Bad;
  int line = 0;
  std::string source;               // the line as written, without its comment and outer blanks
  uint32_t target = 0;              // Dialog: the dialog id; Box: the box's window id
  DialogInput input;                // Dialog
  BoxInput box;                     // Box
  std::optional<std::string> file;  // File: the name (code page 850), none to cancel
  std::string text;                 // Choose: the item's text
  std::string pickKind;             // Pick: "adapter" or "monitor"
  size_t number = 0;                // Pick: 1-based item number
  std::string error;                // Bad: what is wrong with the line
};

// The action of one line; nothing for a blank or comment line.
std::optional<Action> ParseAction(std::string_view line, int number);

class Answers {
 public:
  Answers() = default;
  explicit Answers(std::vector<Action> actions) : actions_(std::move(actions)) {}

  // The file's actions; nothing, with a message in error, when it cannot be read.
  static std::optional<Answers> Load(const std::string& path, std::string& error);

  const Action* Next() const { return next_ < actions_.size() ? &actions_[next_] : nullptr; }
  void Take() { ++next_; }
  // The file the actions came from; empty when they were given otherwise.
  const std::string& File() const { return file_; }

 private:
  std::vector<Action> actions_;
  std::string file_;
  size_t next_ = 0;
};

}  // namespace talven::ui
