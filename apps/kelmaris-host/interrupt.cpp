#include "apps/kelmaris-host/interrupt.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "system/ui/frontend.h"

namespace kelhost {

namespace {

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

// What the handler needs, made before it is installed: it only reads these, with
// async-signal-safe calls (access, write, signal, raise).
struct Notice {
  bool quiet = false;
  std::string recordFile;  // "" none
  std::string plain;
  std::string withRecord;
};
Notice* notice = nullptr;
std::array<struct sigaction, kSignals.size()> previous{};  // while notice is set

void Write(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (n <= 0)
      return;
    at += static_cast<size_t>(n);
  }
}

void OnSignal(int signal) {
  const int saved = errno;
  // The terminal front end's picture first, so that the line goes below it onto a normal
  // terminal.
  talven::ui::RestoreTerminalAfterSignal();
  if (notice && !notice->quiet) {
    const bool record =
        !notice->recordFile.empty() && ::access(notice->recordFile.c_str(), F_OK) == 0;
    Write(record ? notice->withRecord : notice->plain);
  }
  errno = saved;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

std::string InterruptedLine() {
  return "interrupted: the installation was stopped before it was complete; nothing was "
         "installed";
}

std::string InterruptedWithRecordLine(const std::string& record, const std::string& copies) {
  return "interrupted: the installation was stopped while the detection ran the monitor "
         "utility; the originals of the start-up files are in " +
         copies + " (listed in " + record + "), and the next install puts them back first";
}

InterruptNotice::InterruptNotice(bool quiet, std::optional<std::filesystem::path> recordFile,
                                 const std::string& plainLine, const std::string& recordLine) {
  static Notice made;
  made.quiet = quiet;
  made.recordFile = recordFile ? recordFile->string() : std::string();
  // On a terminal the line starts a line of its own (the terminal may have echoed ^C).
  const std::string start = isatty(STDERR_FILENO) ? "\n" : "";
  made.plain = start + "kelmaris-host: " + plainLine + "\n";
  made.withRecord = start + "kelmaris-host: " + recordLine + "\n";
  notice = &made;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    // A signal the host was started to ignore (a background job's SIGINT) stays ignored.
    sigaction(kSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, nullptr);
  }
}

InterruptNotice::~InterruptNotice() {
  if (notice == nullptr)
    return;
  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  notice = nullptr;
}

}  // namespace kelhost
