/*
 * Settles the front end's kind and its files by precedence, from the command line through the
 * machine down to the surroundings. It starts nothing, and DecideFrontEnd leaves both callbacks of
 * the choice empty.
 */
#include "apps/kelmaris-host/frontend_setup.h"

#include <cstdlib>

namespace kelhost {

FrontEndChoice DecideFrontEnd(const talven::MachineConfig& machine,
                              const std::optional<std::filesystem::path>& answers,
                              const std::string& requested, const Surroundings& around, bool demo) {
  FrontEndChoice choice;
  choice.transcript = machine.transcript;
  if (!requested.empty()) {
    choice.kind = requested;
    // An answers file goes with the script kind alone here: a request for "terminal" drops a given
    // answers path.
    if (requested == "script")
      choice.answers = answers ? *answers : machine.answers;
  } else if (answers) {
    choice.kind = "script";
    choice.answers = *answers;
  } else if (!machine.frontend.empty()) {
    choice.kind = machine.frontend;
    // Passed along whatever kind the machine names, not just for "script".
    choice.answers = machine.answers;
  } else if (around.hasDisplay) {
    choice.kind = "gui";
  } else if (around.inTerminal) {
    choice.kind = "terminal";
  } else if (demo) {
    choice.kind = "script";
    choice.answers = machine.answers;
  } else {
    choice.kind = "none";
  }
  return choice;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

}  // namespace kelhost
