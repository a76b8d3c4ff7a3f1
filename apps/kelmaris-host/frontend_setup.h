// Which front end the host's run uses, decided before the first window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "system/machine.h"

namespace kelhost {

struct FrontEndChoice {
  std::string kind;                  // "terminal", "script" or "gui"
  std::filesystem::path answers;     // script: the answers file, empty none
  std::filesystem::path transcript;  // empty none
};

// What the host finds around it.
struct Surroundings {
  bool inTerminal = false;  // stdin and stdout are both terminals
  bool hasDisplay = false;  // DISPLAY or WAYLAND_DISPLAY names a display
};

// --frontend KIND: that front end (with the answers file of --answers, else the machine's,
// for the script one). Otherwise --answers FILE: the script front end with that file.
// Otherwise the machine's [ui] frontend when it names one; otherwise the graphical front
// end when there is a display, the terminal when the host runs in one, and the script
// front end with the machine's answers file when neither, so that a run without a person
// never waits for one.
FrontEndChoice DecideFrontEnd(const talven::MachineConfig& machine,
                              const std::optional<std::filesystem::path>& answers,
                              const std::string& requested, const Surroundings& around);

// DISPLAY or WAYLAND_DISPLAY set and not empty.
bool HasDisplay();

// Hands the choice to the system; false with a message in error when the front end cannot
// start.
bool ConfigureFrontEnd(const FrontEndChoice& choice, std::string& error);

}  // namespace kelhost
