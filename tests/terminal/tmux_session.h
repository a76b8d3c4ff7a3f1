// A program run in a private tmux server, driven like a person at a terminal: keys in,
// the screen read back. Every wait has a limit; the server is killed at the end.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace terminal_test {

class TmuxSession {
 public:
  // Starts command (run by the shell) in a new session of cols by rows cells.
  TmuxSession(const std::string& command, int cols, int rows);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("Enter", "Tab", "BTab", "Down", "Escape", "F1", "M-o", ...).
  void Keys(const std::vector<std::string>& keys);
  // Text typed as it is.
  void Type(const std::string& text);
  void Resize(int cols, int rows);

  std::vector<std::string> Screen();
  // The terminal's cursor: row and column from the top-left corner.
  std::pair<int, int> Cursor();
  std::string ScreenText();
  // The screen with the lines scrolled off its top before it.
  std::string History();
  // Waits until the screen satisfies done; false after limit.
  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(60));
  // Waits until the screen shows text (or, with gone, no longer shows it); false after
  // limit. The last screen is kept for messages.
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));
  bool WaitUntilGone(const std::string& text,
                     std::chrono::seconds limit = std::chrono::seconds(60));
  const std::string& LastScreen() const { return last_; }

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  std::string socket_;
  std::filesystem::path config_;
  std::string last_;
};

// The row of the screen that holds text, -1 when none does.
int RowOf(const std::vector<std::string>& screen, const std::string& text);

}  // namespace terminal_test
