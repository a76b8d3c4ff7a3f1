// The host's side of the system's front end: choosing it before the first window, and
// putting the host's own choices to it.
#include "apps/kelmaris-host/chooser.h"

#include <algorithm>
#include <tuple>

#include "apps/kelmaris-host/frontend_setup.h"
#include "system/ui/frontend.h"
#include "system/ui/mode_numbers.h"

namespace kelhost {

using talven::ui::ModeNumbers;

std::optional<size_t> FrontEndChooser::Choose(const std::string& kind, const std::string& title,
                                              const std::vector<std::string>& items,
                                              std::optional<size_t> recommended) {
  return talven::ui::Choose(kind, title, items, std::nullopt, recommended);
}

ModeList ArrangeModes(const std::vector<std::string>& offered,
                      const std::optional<std::string>& packageDefault, int screenWidth,
                      int screenHeight) {
  std::vector<std::optional<ModeNumbers>> numbers;
  for (const std::string& text : offered)
    numbers.push_back(talven::ui::ParseModeNumbers(text));
  ModeList list;
  for (size_t i = 0; i < offered.size(); ++i)
    list.order.push_back(i);
  std::stable_sort(list.order.begin(), list.order.end(), [&](size_t a, size_t b) {
    const auto& x = numbers[a];
    const auto& y = numbers[b];
    if (!x || !y)
      return x.has_value() && !y.has_value();  // modes before other texts
    return std::make_tuple(x->Pixels(), x->width, x->colours) <
           std::make_tuple(y->Pixels(), y->width, y->colours);
  });

  // The package's own word first.
  for (size_t at = 0; packageDefault && at < list.order.size(); ++at) {
    if (offered[list.order[at]] == *packageDefault) {
      list.recommended = at;
      return list;
    }
  }
  // Else the largest that fits the screen, with 256 colours or more where one has them.
  const auto fits = [&](const ModeNumbers& m) {
    return m.width <= static_cast<unsigned long>(std::max(0, screenWidth)) &&
           m.height <= static_cast<unsigned long>(std::max(0, screenHeight));
  };
  for (const bool colourful : {true, false}) {
    for (size_t at = 0; at < list.order.size(); ++at) {
      const std::optional<ModeNumbers>& m = numbers[list.order[at]];
      if (!m || !fits(*m) || (colourful && m->colours < 256))
        continue;
      const std::optional<ModeNumbers>& best =
          list.recommended ? numbers[list.order[*list.recommended]] : std::nullopt;
      // The list runs from small to large and, within a size, from few colours to many:
      // the first mode of the largest size is the one.
      if (!best || m->Pixels() > best->Pixels())
        list.recommended = at;
    }
    if (list.recommended)
      break;
  }
  return list;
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
