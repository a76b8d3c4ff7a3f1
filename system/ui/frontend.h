// What the host program asks of the windowing system before and beside the module:
// which front end shows the windows, the script front end's files, and the host's own
// choices (mode, adapter, monitor). The front-end plug-in interface itself is in
// system/ui/frontend_interface.h (docs/windowing.md).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven::ui {

struct FrontEndOptions {
  // "script", "terminal" or "gui"; "" takes the machine's [ui] frontend, and "script" when that
  // is empty too.
  std::string kind;
  // The script front end's files; empty takes the machine's [ui] answers / transcript
  // (and none when that is empty too).
  std::filesystem::path answers;
  std::filesystem::path transcript;
};

// Chooses the front end. Call it after the machine is selected and before the first
// window; it is refused (false, with a message in error) while a dialog is open, and when
// the kind is unknown, the answers file cannot be read or the transcript cannot be opened.
// Without a call the front end follows the machine's [ui] settings at the first window.
[[gnu::visibility("default")]] bool ConfigureFrontEnd(const FrontEndOptions& options,
                                                      std::string& error);

// The host's own choice of one item: kind "mode", "adapter" or "monitor", a title, the
// items (texts in code page 850), the item chosen beforehand, if any, and the usual
// choice, if any (marked "(recommended)" and under the cursor at first; a script whose
// answers are used up does not take it). Returns the index of the item chosen, or nothing
// when the user cancelled (also for an unknown kind, no items, or a preselected or
// recommended index out of range). The script front end answers it from "choose TEXT",
// "adapter N" and "monitor N".
[[gnu::visibility("default")]] std::optional<size_t> Choose(
    std::string_view kind, std::string_view title, const std::vector<std::string>& items,
    std::optional<size_t> preselected = std::nullopt,
    std::optional<size_t> recommended = std::nullopt);

// For a signal handler of the host that is about to end the process: gives the terminal
// back as the front end found it (its modes, the cursor below the last picture), when the
// terminal front end has it in its full-screen mode; does nothing otherwise.
// Async-signal-safe. (Without a handler of the host's, the front end does this itself for
// SIGINT, SIGTERM, SIGHUP and SIGQUIT.)
[[gnu::visibility("default")]] void RestoreTerminalAfterSignal();

}  // namespace talven::ui
