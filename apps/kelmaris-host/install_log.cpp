#include "apps/kelmaris-host/install_log.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "system/machine.h"
#include "system/os/host_files.h"

namespace kelhost {

InstallLog::InstallLog(const std::filesystem::path& path)
    : path_(path),
      out_(talven::AppendHostFile(
          path,
          talven::MachineKnown() ? talven::CurrentMachine().directory : std::filesystem::path(),
          why_)) {}

InstallLog::~InstallLog() {
  // A stamp whose text never came still goes into the log.
  std::lock_guard lock(mutex_);
  for (const auto& [thread, stamp] : waitingStamps_)
    WriteLine(stamp);
  if (out_)
    std::fclose(out_);
}

bool InstallLog::IsStamp(const std::string& piece) {
  // " 03/07/2026  14:05:09 ": digits where the pattern has 9, the year of four or more.
  static const std::string head = " 99/99/";
  static const std::string tail = "  99:99:99 ";
  if (piece.size() < head.size() + 4 + tail.size())
    return false;
  auto fits = [](const std::string& text, size_t at, const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[at + i]);
      if (pattern[i] == '9' ? !std::isdigit(c) : c != static_cast<unsigned char>(pattern[i])) {
        return false;
      }
    }
    return true;
  };
  const size_t yearEnd = piece.size() - tail.size();
  for (size_t i = head.size(); i < yearEnd; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(piece[i])))
      return false;
  }
  return fits(piece, 0, head) && fits(piece, yearEnd, tail);
}

void InstallLog::Append(const std::string& piece) {
  std::lock_guard lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  auto waiting = waitingStamps_.find(self);
  if (IsStamp(piece)) {
    if (waiting != waitingStamps_.end()) {
      WriteLine(waiting->second);  // two stamps in a row: the first had no text
      waiting->second = piece;
    } else {
      waitingStamps_.emplace(self, piece);
    }
    return;
  }
  if (waiting != waitingStamps_.end()) {
    WriteLine(waiting->second + piece);
    waitingStamps_.erase(waiting);
  } else {
    WriteLine(piece);
  }
}

std::vector<std::string> InstallLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void InstallLog::WriteLine(const std::string& line) {
  lines_.push_back(line);
  if (!out_ || failed_)
    return;
  errno = 0;
  const bool whole = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                     std::fputc('\n', out_) != EOF &&
                     std::fflush(out_) == 0;  // the log is whole even if the process ends abruptly
  // A log that refuses a line (a full disk, a file that takes no writes) is said to be
  // broken at the end of the run, rather than pointed at as if it held the lines.
  if (!whole) {
    failed_ = true;
    why_ = errno != 0 ? std::strerror(errno) : "the write fell short";
  }
}

}  // namespace kelhost
