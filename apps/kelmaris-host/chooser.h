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
  // kind is "mode", "adapter" or "monitor". The index chosen, or none when cancelled.
  virtual std::optional<size_t> Choose(const std::string& kind, const std::string& title,
                                       const std::vector<std::string>& items) = 0;
};

// The chooser of the system's front end.
class FrontEndChooser final : public Chooser {
 public:
  std::optional<size_t> Choose(const std::string& kind, const std::string& title,
                               const std::vector<std::string>& items) override;
};

}  // namespace kelhost
