// What the host program asks of the windowing system before and beside the module:
// which front end shows the windows, the script front end's files, and the host's own
// choices (mode, adapter, monitor). The front-end plug-in interface itself is in
// system/ui/frontend_interface.h (docs/windowing.md).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven::ui {

// A question that front end "none" could not put to anyone: the window that asked it.
struct UnansweredQuestion {
  // "dialog 317", "choose mode" (or adapter, monitor), "filedlg", "box 402": as the
  // transcript names the window.
  std::string window;
  std::string title;  // the window's title, in UTF-8
};

struct FrontEndOptions {
  // "script", "terminal", "gui" or "none"; "" takes the machine's [ui] frontend, and
  // "script" when that is empty too.
  std::string kind;
  // The script front end's files; empty takes the machine's [ui] answers / transcript
  // (and none when that is empty too). Front end "none" has no answers.
  std::filesystem::path answers;
  std::filesystem::path transcript;
  // Front end "none": told of each question it leaves unanswered, on the thread that
  // asked, before the window is given its refusal (the close command, a cancel).
  std::function<void(const UnansweredQuestion&)> unanswered = {};
  // Called when a front end ends the process on its own, just before it does, with the
  // exit status and the window: 3 when an answers file does not fit the windows, 2 when
  // a dialog of front end "none" still waits after the close command. The process then
  // ends at once, without running destructors (other threads may still run).
  std::function<void(int status, const std::string& window)> ending = {};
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
