// The terminal front end: the engine's dialogs, message boxes, open-file dialog, help
// panels and the host's choices on an ncurses screen, driven from the keyboard
// (docs/terminal.md). It writes the same transcript as the script front end when it is
// given one, so that a run by a person can be followed afterwards.
#pragma once

#include <memory>
#include <string>

#include "system/ui/frontend_interface.h"
#include "system/ui/transcript.h"

namespace talven::ui {

// The terminal front end on the process's terminal; nothing, with a message in error,
// when the process has no terminal or its type is unknown. transcript may write nowhere.
std::shared_ptr<FrontEnd> MakeTerminalFrontEnd(std::unique_ptr<Transcript> transcript,
                                               std::string& error);

}  // namespace talven::ui
