// The host's side of the system's front end: choosing it before the first window, and
// putting the host's own choices to it.
#include "apps/kelmaris-host/chooser.h"

#include "apps/kelmaris-host/frontend_setup.h"
#include "system/ui/frontend.h"

namespace kelhost {

std::optional<size_t> FrontEndChooser::Choose(const std::string& kind, const std::string& title,
                                              const std::vector<std::string>& items) {
  return talven::ui::Choose(kind, title, items);
}

bool ConfigureFrontEnd(const FrontEndChoice& choice, std::string& error) {
  talven::ui::FrontEndOptions options;
  options.kind = choice.kind;
  options.answers = choice.answers;
  options.transcript = choice.transcript;
  options.unanswered = choice.unanswered;
  options.ending = choice.ending;
  return talven::ui::ConfigureFrontEnd(options, error);
}

}  // namespace kelhost
