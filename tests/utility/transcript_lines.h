// The transcript lines that the utility dialogs cause, built the way the script front
// end writes them, so that a test names the event and not its spelling.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "scenario_machine.h"

namespace utility_test {

// Texts of the module's string table that the dialogs show.
inline constexpr const char* kNotFoundTitle = "DOS SVGA Configuration Utility Not Found";
inline constexpr const char* kCannotDetermine = "Unable to determine hardware configuration";
inline constexpr const char* kErrorTitle = "SVGA Installation Error";
inline constexpr const char* kFileDialogTitle = "Select Monitor Configuration Utility";
inline constexpr const char* kHelpFailureTitle = "Display Driver Install";
inline constexpr const char* kHelpNotAvailable = "Help not available.";

// Styles: the missing-program box (moveable, information, OK and Help, application modal),
// the shared error box (moveable, error icon, OK, system modal) and the help failure box.
inline constexpr uint32_t kNotFoundStyle = 0x6030;
inline constexpr uint32_t kErrorStyle = 0x5040;
inline constexpr uint32_t kHelpFailureStyle = 0x4030;

inline std::string MessageBoxLine(uint32_t id, uint32_t style, const std::string& title,
                                  const std::string& text, uint32_t button = 1) {
  char head[64];
  std::snprintf(head, sizeof head, "msgbox id=%u style=0x%04X title=", id, style);
  return head + Quoted(title) + " text=" + Quoted(text) + " -> " + std::to_string(button);
}

inline std::string NotFoundBoxLine(const std::string& programPart) {
  return MessageBoxLine(1312, kNotFoundStyle, kNotFoundTitle,
                        "The file " + programPart + " does not exist.");
}

inline std::string ErrorBoxLine(const std::string& text) {
  return MessageBoxLine(402, kErrorStyle, kErrorTitle, text);
}

inline std::string HelpFailureBoxLine() {
  return MessageBoxLine(0, kHelpFailureStyle, kHelpFailureTitle, kHelpNotAvailable);
}

// The start of the line of an open-file dialog that began on drive with "*.*".
inline std::string FileDialogStart(const std::string& drive) {
  return "filedlg title=" + Quoted(kFileDialogTitle) + " drive=" + Quoted(drive) +
         " file=" + Quoted("*.*") + " -> ";
}

inline std::string DialogEndLine(uint32_t dialog, uint32_t code) {
  return "dialog " + std::to_string(dialog) + " end code=" + std::to_string(code);
}

}  // namespace utility_test
