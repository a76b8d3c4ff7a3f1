#include "apps/kelmaris-host/frontend_setup.h"

namespace kelhost {

FrontEndChoice DecideFrontEnd(const talven::MachineConfig& machine,
                              const std::optional<std::filesystem::path>& answers,
                              bool inTerminal) {
  FrontEndChoice choice;
  choice.transcript = machine.transcript;
  if (answers) {
    choice.kind = "script";
    choice.answers = *answers;
  } else if (!machine.frontend.empty()) {
    choice.kind = machine.frontend;
    choice.answers = machine.answers;
  } else if (inTerminal) {
    choice.kind = "terminal";
  } else {
    choice.kind = "script";
    choice.answers = machine.answers;
  }
  return choice;
}

}  // namespace kelhost
