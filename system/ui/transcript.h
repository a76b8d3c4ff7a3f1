// The transcript: one line per event, appended to a file, in the order the events happen
// (docs/windowing.md lists the lines). Texts are written as JSON strings.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace talven::ui {

// A code page 850 text as a JSON string, quotes included: converted to UTF-8, with '"',
// '\' and the control characters escaped.
std::string Quote(std::string_view cp850);

class Transcript {
 public:
  // Nothing, with a message in error, when the file cannot be opened for appending. An
  // empty path gives a transcript that writes nowhere.
  static std::unique_ptr<Transcript> Open(const std::string& path, std::string& error);
  // Takes over file (null: write nowhere).
  explicit Transcript(std::FILE* file) : file_(file) {}

  // Writes line and a line end, and flushes: a run that ends abruptly loses nothing.
  void Write(std::string_view line);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::mutex mutex_;  // lines come from the host's thread and from the detection thread
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace talven::ui
