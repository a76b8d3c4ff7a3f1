// The host's own choices (display mode, adapter, monitor), put to the user through the
// machine's front end: the terminal asks a person, the script front end takes the answers
// file's "choose TEXT", "adapter N" and "monitor N" lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelhost {

class Chooser {
 public:
  virtual ~Chooser() = default;
  // kind is "mode", "adapter" or "monitor"; recommended, the usual choice, is marked and
  // under the cursor at first. The index chosen, or none when cancelled.
  virtual std::optional<size_t> Choose(const std::string& kind, const std::string& title,
                                       const std::vector<std::string>& items,
                                       std::optional<size_t> recommended) = 0;
};

// The chooser of the system's front end.
class FrontEndChooser final : public Chooser {
 public:
  std::optional<size_t> Choose(const std::string& kind, const std::string& title,
                               const std::vector<std::string>& items,
                               std::optional<size_t> recommended) override;
};

// The offered modes as the mode list shows them (docs/host.md, "The mode list"): by size,
// smallest first, then by colours, so that the modes of one size stand together (a text
// that is no mode comes last, in the module's order); and the usual mode, recommended:
// the package's default when it is offered, else the largest mode that fits the
// machine's screen with at least 256 colours (of one size, the fewest colours from 256
// up), else the largest that fits at all.
struct ModeList {
  std::vector<size_t> order;          // indexes into the offered modes, in the list's order
  std::optional<size_t> recommended;  // a position in order
};
ModeList ArrangeModes(const std::vector<std::string>& offered,
                      const std::optional<std::string>& packageDefault, int screenWidth,
                      int screenHeight);

}  // namespace kelhost
