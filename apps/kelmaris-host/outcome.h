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

// "1024x768x256" as "1024x768, 256 colours"; a text of another form as it is.
std::string PlainMode(const std::string& modeText);

// "installed: ...", "cancelled: nothing was changed" or "failed: ...; ...". logWhere
// finishes a failure's line ("see the installation log at FILE").
std::string ClosingLine(const CallOutcome& outcome, const std::string& logWhere);

// What a log text of the module means, where the host knows the cause.
std::optional<std::string> HintForLogText(const std::string& text);

// The monitor utility's line of a detection script, when the script has its two-line form
// (the utility's line, CR LF, the SVGA tool's line), without a CALL before it.
std::optional<std::string> UtilityOfScript(const std::string& script);

// What the host says after a detection whose utility (its script line utility) wrote
// neither start-up file: it chose nothing, and the detection went on without its choice.
std::string UtilityChoseNothingNote(const std::string& utility);

}  // namespace kelhost
