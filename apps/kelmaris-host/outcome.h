// What the host says at the end of a call, in plain words: one closing line, and a hint
// for each log text whose cause it knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/ui/frontend.h"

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
  // The modes the module offered the host's mode choice; none when it never asked.
  std::optional<std::vector<std::string>> offeredModes;
  // The questions that front end "none" could not put to anyone, in order.
  std::vector<talven::ui::UnansweredQuestion> unanswered;
  // Front end none was chosen (--frontend none, the machine's [ui] frontend), not taken for
  // want of a person to ask.
  bool noneChosen = false;
};

// The items as a sentence lists them: "a", "a and b", "a, b and c".
std::string JoinedWithAnd(const std::vector<std::string>& items);

// What the module's log says of start-up files that are not back in place after the call
// ("Restore error:..." lines): the closing line's words for it ("the start-up files could
// not be put back (disk full); the copies are kept in ...; the next install puts them back"),
// nothing when every file is back. A call that leaves them so has failed, whatever it
// returned.
std::optional<std::string> StartupFilesNotBack(const std::vector<std::string>& logTexts);

// How a call ended, as the closing line's first word says it.
enum class Ending { Installed, Cancelled, Failed, Unanswered };

struct Closing {
  Ending ending = Ending::Failed;
  std::string line;  // "installed: ...", "cancelled: ...", "failed: ...", "unanswered: ..."
};

// The closing line of a call, and how it ended. logWhere finishes a failure's line ("see
// the installation log at FILE").
Closing CloseCall(const CallOutcome& outcome, const std::string& logWhere);

// The ending's word: "installed", "cancelled", "failed", "unanswered".
const char* EndingName(Ending ending);

// The host's exit status for a call that ended so: 0 installed, 1 cancelled or failed,
// 2 a question unanswered.
int ExitStatusFor(Ending ending);

// What a result code of an entry point means, in plain words.
std::string ResultMeaning(uint32_t result);

// A window of an unanswered question, as a person knows it: "dialog 317 \"TITLE\"",
// "the mode choice \"Display mode\"".
std::string DescribeWindow(const talven::ui::UnansweredQuestion& question);

// "1024x768x256" as "1024x768, 256 colours"; a text of another form as it is.
std::string PlainMode(const std::string& modeText);

// CloseCall's line alone.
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
