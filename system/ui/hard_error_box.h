// The system's own box for a probe of a drive without a medium while hard-error pop-ups
// are on (docs/terminal.md, "Choices made here"): what every front end that shows it shows.
#pragma once

#include "system/ui/frontend_interface.h"

namespace talven::ui {

// "Drive Not Ready": a system-modal box with the critical-error icon and one OK button (the
// probe fails whatever the person does).
MessageBoxView HardErrorBoxView(char drive);

}  // namespace talven::ui
