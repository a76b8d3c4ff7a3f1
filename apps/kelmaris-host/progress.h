// What the host tells the person running it on stderr while a call runs: loading the
// module, the calls, the callbacks. --quiet silences it; errors are always written.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kelhost {

class Progress {
 public:
  explicit Progress(bool quiet) : quiet_(quiet) {}

  // One line "kelmaris-host: TEXT", unless quiet.
  void Say(const std::string& text);
  // One line "kelmaris-host: error: TEXT", always.
  void Error(const std::string& text);
  // One line "kelmaris-host: TEXT", always: what the run needs from the person running it.
  void Notice(const std::string& text);

  // While held, lines are kept and written at Release: the terminal front end draws on
  // the terminal that stderr would write into. The first Release writes the lines from
  // before the first Hold again, since the full screen has drawn over them.
  void Hold();
  void Release();

 private:
  void Write(const std::string& line);

  bool quiet_;
  bool held_ = false;
  bool wasHeld_ = false;
  std::vector<std::string> earlyLines_;  // written before the first Hold
  std::vector<std::string> heldLines_;
  std::mutex mutex_;  // the detection thread logs through the host too
};

}  // namespace kelhost
