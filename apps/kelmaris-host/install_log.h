// The installation log: the file that the module's LogText calls append to.
//
// The module writes each log entry as two calls, the time stamp (" MM/DD/YYYY  HH:MM:SS ")
// and then the text; the log joins the two into one line. Calls come from the host's
// thread and from the module's detection thread, so the log takes a lock, and it keeps a
// waiting stamp per thread so that two threads' entries never mix.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelhost {

class InstallLog {
 public:
  // Opens path for appending (created when missing) as a host file of the machine (no FIFO,
  // device or link out of the machine); Ok() tells whether it could be, Why() why not.
  explicit InstallLog(const std::filesystem::path& path);
  ~InstallLog();
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  // False also once a line could not be written (Why() then says why).
  bool Ok() const { return out_ != nullptr && !failed_; }
  const std::string& Why() const { return why_; }
  const std::filesystem::path& Path() const { return path_; }

  // One piece from the module: a stamp waits for its text; a text is written as one line
  // behind the stamp that waits on the same thread (alone when none waits).
  void Append(const std::string& piece);

  // True for a text of the stamp's form.
  static bool IsStamp(const std::string& piece);

  // The lines this log has taken so far, as they go into the file (without line ends),
  // also those that a full disk refused: what this run logged.
  std::vector<std::string> Lines() const;

 private:
  void WriteLine(const std::string& line);

  std::filesystem::path path_;
  std::string why_;
  std::FILE* out_;
  bool failed_ = false;  // a line could not be written
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::string> waitingStamps_;
  std::vector<std::string> lines_;
};

}  // namespace kelhost
