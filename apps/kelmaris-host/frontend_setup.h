// Which front end the host's run uses, decided before the first window.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "system/machine.h"
#include "system/ui/frontend.h"

namespace kelhost {

struct FrontEndChoice {
  std::string kind;                  // "terminal", "script", "gui" or "none"
  std::filesystem::path answers;     // script: the answers file, empty none
  std::filesystem::path transcript;  // empty none
  // What the host hears of the front end (talven::ui::FrontEndOptions).
  std::function<void(const talven::ui::UnansweredQuestion&)> unanswered;
  std::function<void(int status, const std::string& window)> ending;
};

// What the host finds around it.
struct Surroundings {
  bool inTerminal = false;  // stdin and stdout are both terminals
  bool hasDisplay = false;  // DISPLAY or WAYLAND_DISPLAY names a display
};

// --frontend KIND: that front end (with the answers file of --answers, else the machine's,
// for the script one). Otherwise --answers FILE: the script front end with that file.
// Otherwise the machine's [ui] frontend when it names one; otherwise the graphical front
// end when there is a display, the terminal when the host runs in one. Without either, a
// run never waits for a person: the demo takes the script front end with the machine's
// answers file (the sample's unattended run, written for the demo's dialogs), any other
// command front end "none", which asks nothing, so that a run that needs no answer runs
// and one that needs one ends at its first question.
FrontEndChoice DecideFrontEnd(const talven::MachineConfig& machine,
                              const std::optional<std::filesystem::path>& answers,
                              const std::string& requested, const Surroundings& around, bool demo);

// DISPLAY or WAYLAND_DISPLAY set and not empty.
bool HasDisplay();

// Hands the choice to the system; false with a message in error when the front end cannot
// start.
bool ConfigureFrontEnd(const FrontEndChoice& choice, std::string& error);

}  // namespace kelhost
