// The DOS session's clock line: how long the session has run and, where the backend stops
// a session that runs too long, how long it has left. The windowing engine's listener of
// the session events (system_events.cpp) sets it as a status line of the dialog that
// waits for the session, once a second.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace talven::ui {

// "0:07", "12:30", "1:02:03".
inline std::string ClockText(std::chrono::seconds duration) {
  const long long total = std::max<long long>(0, duration.count());
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const long long seconds = total % 60;
  std::string text;
  if (hours > 0)
    text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
  text += std::to_string(minutes) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
  return text;
}

// "Running for 0:07 (stopped in 9:53 if it still runs)", or without a run limit
// "Running for 0:07".
inline std::string SessionClockLine(std::chrono::seconds elapsed,
                                    std::optional<std::chrono::seconds> left) {
  std::string line = "Running for " + ClockText(elapsed);
  if (left)
    line += " (stopped in " + ClockText(*left) + " if it still runs)";
  return line;
}

}  // namespace talven::ui
