// Which front end the host's run uses, decided before the first window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "system/machine.h"

namespace kelhost {

struct FrontEndChoice {
  std::string kind;                  // "terminal" or "script"
  std::filesystem::path answers;     // script: the answers file, empty none
  std::filesystem::path transcript;  // empty none
};

// --answers FILE: the script front end with that file. Otherwise the machine's [ui]
// frontend when it names one; otherwise the terminal when the host runs in one (stdin and
// stdout both terminals), and the script front end with the machine's answers file when
// it does not, so that a run without a person never waits for one.
FrontEndChoice DecideFrontEnd(const talven::MachineConfig& machine,
                              const std::optional<std::filesystem::path>& answers, bool inTerminal);

// Hands the choice to the system; false with a message in error when the front end cannot
// start.
bool ConfigureFrontEnd(const FrontEndChoice& choice, std::string& error);

}  // namespace kelhost
