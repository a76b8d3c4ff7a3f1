// What the host says at the end of a call, in plain words: one closing line, and a hint
// for each log text whose cause it knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelhost {

// What the host saw of one call.
struct CallOutcome {
  uint32_t result = 0;
  bool primary = true;
  std::vector<std::string> logTexts;         // the module's log texts, without stamps
  bool choiceCancelled = false;              // a choice of the host's was cancelled
  std::string readerError;                   // a configuration reader's message, if one failed
  std::optional<std::string> installedMode;  // primary: the mode text the list now carries
  std::optional<std::string> adapter;        // secondary: the text the entries now carry
  bool listsChanged = false;
};

// What the module's log says of start-up files that are not back in place after the call
// ("Restore error:..." lines): the closing line's words for it ("the start-up files could
// not be put back (disk full); the copies are kept in ...; the next install puts them back"),
// nothing when every file is back. A call that leaves them so has failed, whatever it
// returned.
std::optional<std::string> StartupFilesNotBack(const std::vector<std::string>& logTexts);

// "1024x768x256" as "1024x768, 256 colours"; a text of another form as it is.
std::string PlainMode(const std::string& modeText);

// "installed: ...", "cancelled: nothing was changed" or "failed: ...; ...". logWhere
// finishes a failure's line ("see the installation log at FILE").
std::string ClosingLine(const CallOutcome& outcome, const std::string& logWhere);

// What a log text of the module means, where the host knows the cause.
std::optional<std::string> HintForLogText(const std::string& text);

}  // namespace kelhost
