/*
 * Appends event lines to a file that several threads may share, and escapes the texts that go into
 * them. Open makes the object, with a null file when the path is empty, and Write then does
 * nothing. Quote touches no shared state; because it escapes line ends, a quoted text cannot split
 * an event over two lines.
 */
#include "system/ui/transcript.h"

#include <cerrno>
#include <cstring>

#include "system/machine.h"
#include "system/os/host_files.h"
#include "system/ui/codepage.h"

namespace talven::ui {

std::string Quote(std::string_view cp850) {
  const std::string utf8 = cp850::ToUtf8(cp850);
  std::string out = "\"";
  for (char ch : utf8) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for values below 0x20 and are
    // copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::unique_ptr<Transcript> Transcript::Open(const std::string& path, std::string& error) {
  if (path.empty())
    return std::make_unique<Transcript>(nullptr);
  std::string why;
  std::FILE* file = AppendHostFile(
      path, MachineKnown() ? CurrentMachine().directory : std::filesystem::path(), why);
  if (!file) {
    error = "transcript " + path + ": " + why;
    return nullptr;
  }
  return std::make_unique<Transcript>(file);
}

void Transcript::Write(std::string_view line) {
  if (!file_)
    return;
  // Held over text, line end and flush, so that lines from two threads cannot mix.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fputc('\n', file_.get());
  std::fflush(file_.get());
}

}  // namespace talven::ui
