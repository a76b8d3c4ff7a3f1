/*
 * Turns what was recorded of one call into words for the user and an exit status. CloseCall tries
 * its cases in a fixed order and the first that fits decides: start-up files not put back, a
 * question left unanswered, success, cancellation, and failure for the rest. The Ending it returns
 * beside the line is what EndingName and ExitStatusFor take. The log texts are recognised by their
 * literal wording, here and in the hints, so a change to that wording has to be followed in the
 * strings below. The functions only build strings from their arguments and keep nothing from one
 * call to the next.
 */
#include "apps/kelmaris-host/outcome.h"

#include <cctype>

#include "apps/kelmaris-host/host_codes.h"

namespace kelhost {

namespace {

// The module's code for a call that failed or was cancelled in one of its dialogs.
constexpr uint32_t kEntryFailed = 65535;

// An empty text does not count as digits, so PlainMode leaves a mode with a missing part, such as
// "1024xx256", as it is.
bool AllDigits(const std::string& text) {
  if (text.empty())
    return false;
  // The unsigned char matters: std::isdigit is undefined for a negative value other than EOF,
  // which a plain char above 127 can become.
  for (unsigned char c : text) {
    if (!std::isdigit(c))
      return false;
  }
  return true;
}

// A code of the module's log in words, for the closing line.
std::string CodeInWords(const std::string& code) {
  if (code == "112")
    return "disk full";
  if (code == "5")
    return "access denied";
  if (code == "2")
    return "a copy is missing";
  // Any other code is shown as it stands, so the result is never empty; StartupFilesNotBack relies
  // on that to tell whether it met an error line.
  return "error " + code;
}

// Whether a "Restore error" line is of the earlier mode data file the detection kept aside
// ("... \TALVEN\SVGADATA.PMI not restored, copy kept in \TALVEN\SVGADATA.OLD"), not of a
// start-up file: the machine starts as before, and the next detection puts it back.
bool OfTheModeDataFile(const std::string& text) {
  // The match starts at the folder, so whatever drive stands before it makes no difference.
  return text.find("\\TALVEN\\SVGADATA.PMI not restored") != std::string::npos;
}

}  // namespace

std::string JoinedWithAnd(const std::vector<std::string>& items) {
  std::string joined;
  // The first-item test comes before the last-item test, so a lone item gets no separator. With
  // three items, i = 1 adds ", " and i = 2, where i + 1 equals the size, adds " and ".
  for (size_t i = 0; i < items.size(); ++i)
    joined += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return joined;
}

std::optional<std::string> StartupFilesNotBack(const std::vector<std::string>& logTexts) {
  // The phrases below keep their leading space, so a name cut off in front of one ends without a
  // trailing blank.
  static const std::string head = "Restore error:rc=";
  static const std::string kept = " not restored, copy kept in ";
  static const std::string gone = " not restored, no copy left in ";
  static const std::string made = " not removed";
  std::string reason;
  std::vector<std::string> copies;
  std::vector<std::string> noCopy;
  std::vector<std::string> left;
  for (const std::string& text : logTexts) {
    // The mode data file is passed over because failing to restore it does not make the call a
    // failure; HintForLogText has its own words for it.
    if (!text.starts_with(head) || OfTheModeDataFile(text))
      continue;
    // The first ", " after the head ends the code. In "Restore error:rc=112, C:\CONFIG.SYS not
    // restored, copy kept in C:\TALVEN\CONFIG.OLD" the code is "112" and the rest starts at
    // "C:\CONFIG.SYS".
    const size_t comma = text.find(", ", head.size());
    // Only the first error line gives the reason; later ones add their files but not their codes.
    // Without a comma the length passed to substr is huge, and substr stops at the end of the
    // text.
    if (reason.empty())
      reason = CodeInWords(text.substr(head.size(), comma - head.size()));
    // A line with a code alone names no file, yet it has already set the reason, so the call still
    // counts as failed.
    if (comma == std::string::npos)
      continue;
    const std::string rest = text.substr(comma + 2);
    // Here the text after the phrase is kept, since the user needs to know where the copy is. The
    // two branches below keep the text before it, the name of the start-up file itself.
    if (const size_t at = rest.find(kept); at != std::string::npos) {
      copies.push_back(rest.substr(at + kept.size()));
    } else if (const size_t at = rest.find(gone); at != std::string::npos) {
      noCopy.push_back(rest.substr(0, at));
    } else if (const size_t at = rest.find(made); at != std::string::npos) {
      left.push_back(rest.substr(0, at));
    }
  }
  // No reason means that no line matched, for each matching line leaves a non-empty one.
  if (reason.empty())
    return std::nullopt;
  std::string line = "the start-up files could not be put back (" + reason + ")";
  if (!copies.empty()) {
    line += copies.size() == 1 ? "; the copy is kept in " : "; the copies are kept in ";
    line += JoinedWithAnd(copies);
  }
  if (!noCopy.empty())
    line +=
        "; " + JoinedWithAnd(noCopy) + (noCopy.size() == 1 ? " has" : " have") + " no copy left";
  if (!left.empty()) {
    line += "; " + JoinedWithAnd(left) + ", which the utility made where there was none, " +
            (left.size() == 1 ? "is" : "are") + " still there";
  }
  return line + "; the next install puts them back";
}

std::string PlainMode(const std::string& modeText) {
  // For "1024x768x256" x1 is 4 and x2 is 8, which gives "1024", "768" and "256". A further "x"
  // would fall into the colours part, fail the digit test and return the text unchanged.
  const size_t x1 = modeText.find('x');
  const size_t x2 = x1 == std::string::npos ? x1 : modeText.find('x', x1 + 1);
  if (x2 == std::string::npos)
    return modeText;
  const std::string width = modeText.substr(0, x1);
  const std::string height = modeText.substr(x1 + 1, x2 - x1 - 1);
  const std::string colours = modeText.substr(x2 + 1);
  if (!AllDigits(width) || !AllDigits(height) || !AllDigits(colours))
    return modeText;
  return width + "x" + height + ", " + colours + " colours";
}

std::string DescribeWindow(const talven::ui::UnansweredQuestion& question) {
  const std::string& window = question.window;
  const std::string title = "\"" + question.title + "\"";
  // The numbers passed to substr are the lengths of the prefixes, 7 for "choose " and 4 for "box
  // ", and must change along with them. "choose mode" becomes "the mode choice", followed by the
  // quoted title.
  if (window.starts_with("choose "))
    return "the " + window.substr(7) + " choice " + title;
  if (window == "filedlg")
    return "the open-file dialog " + title;
  if (window.starts_with("box "))
    return "message box " + window.substr(4) + " " + title;
  return window + " " + title;  // "dialog 317"
}

Closing CloseCall(const CallOutcome& outcome, const std::string& logWhere) {
  // Whatever else became of the call, start-up files not back in place are what the user
  // must hear of: the machine starts with what the utility left in them.
  if (const std::optional<std::string> notBack = StartupFilesNotBack(outcome.logTexts))
    return {Ending::Failed, "failed: " + *notBack};
  // It carries its own "; " so that it can be appended to either kind of line, and it is empty
  // once the lists have changed, when the claim would be untrue.
  const std::string unchanged = outcome.listsChanged ? "" : "; nothing was changed";
  // A question that no one was there to answer ends the run whatever the module made of
  // its refusal: that is what the person running it has to mend.
  if (!outcome.unanswered.empty()) {
    // Front end none by choice (--frontend none, [ui] frontend) is not told to find a
    // terminal: whoever chose it wants none.
    const std::string why = outcome.noneChosen
                                ? "front end none gives none"
                                : "there is no display, terminal or answers file to give one";
    const std::string orElse = outcome.noneChosen ? "" : ", or run in a terminal or on a display";
    // Only the first unanswered question is named, even if more were recorded.
    return {Ending::Unanswered,
            "unanswered: " + DescribeWindow(outcome.unanswered.front()) +
                " waits for an answer, and " + why +
                ": give the answers with --answers FILE (docs/windowing.md, \"Answers file\")" +
                orElse + unchanged};
  }
  // Success is tested before cancellation, so a call that returned kOk is reported as installed
  // even if choiceCancelled is set.
  if (outcome.result == kOk) {
    if (outcome.primary) {
      return {Ending::Installed,
              outcome.installedMode
                  ? "installed: " + PlainMode(*outcome.installedMode)
                  : std::string("installed: the entries as the package lists them")};
    }
    return {Ending::Installed, outcome.adapter
                                   ? "installed: the secondary entries now name " + *outcome.adapter
                                   : std::string("installed: the secondary entries as they were")};
  }
  // The module logs every failure it reports in a box; a dialog cancelled by the user
  // (65535) or a choice of the host's cancelled (1223) leaves the log alone.
  const bool cancelled = outcome.choiceCancelled ||
                         ((outcome.result == kEntryFailed || outcome.result == kCancelled) &&
                          outcome.logTexts.empty() && outcome.readerError.empty());
  // A result of 65535 with a log text or a reader error is therefore a failure, while the same
  // result with neither is a cancellation. choiceCancelled decides by itself, whatever the log
  // holds.
  if (cancelled)
    return {Ending::Cancelled,
            outcome.listsChanged ? "cancelled" : "cancelled: nothing was changed"};
  std::string why;
  // A reader's message takes precedence over the log, and of several log texts the last one is
  // used.
  if (!outcome.readerError.empty()) {
    why = outcome.readerError;
  } else if (!outcome.logTexts.empty()) {
    why = outcome.logTexts.back();
  } else {
    // Neither kEntryFailed nor kCancelled gets this far: with no reader error and no log text both
    // were taken as cancelled above.
    why = "the module returned " + std::to_string(outcome.result);
  }
  return {Ending::Failed, "failed: " + why + unchanged + "; " + logWhere};
}

std::string ClosingLine(const CallOutcome& outcome, const std::string& logWhere) {
  return CloseCall(outcome, logWhere).line;
}

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::Installed:
      return "installed";
    case Ending::Cancelled:
      return "cancelled";
    case Ending::Failed:
      return "failed";
    case Ending::Unanswered:
      return "unanswered";
  }
  // Reached only by a value outside the enumeration. The switch has no default, which lets
  // compilers warn when a new Ending is not handled; ExitStatusFor is built the same way and gives
  // such a value 1.
  return "failed";
}

int ExitStatusFor(Ending ending) {
  switch (ending) {
    case Ending::Installed:
      return 0;
    case Ending::Unanswered:
      return 2;
    // Both share status 1, so a script that must tell them apart needs the closing line, not the
    // status.
    case Ending::Cancelled:
    case Ending::Failed:
      break;
  }
  return 1;
}

std::string ResultMeaning(uint32_t result) {
  switch (result) {
    case kOk:
      return "success";
    case kEntryFailed:
      return "the module failed, or a dialog of the module was cancelled";
    case kCancelled:
      return "a choice of the host's (mode, adapter or monitor) was cancelled";
    case kFileMissing:
      return "a configuration file of the package does not exist";
    case kFileUnreadable:
      return "a configuration file of the package cannot be read";
    case kFileBroken:
      return "a configuration file of the package is not in its format, or lists nothing to "
             "choose";
  }
  // An unlisted code gets the same wording as CloseCall's last resort.
  return "the module returned " + std::to_string(result);
}

std::optional<std::string> HintForLogText(const std::string& text) {
  static const std::string tool = "SVGA.EXE error:rc=";
  // Each text with this prefix is answered inside the block. The code is compared as a whole
  // string, so "23" is not mistaken for "2" and goes to the general answer at the end.
  if (text.starts_with(tool)) {
    const std::string code = text.substr(tool.size());
    if (code == "2") {
      return "SVGA.EXE found no display adapter it knows on this machine (no VESA BIOS, no "
             "SVGA chipset it recognises): give [session] dosbox_machine an SVGA adapter, "
             "e.g. svga_s3";
    }
    if (code == "3") {
      return "SVGA.EXE could not write its mode data file \\TALVEN\\SVGADATA.PMI: the boot "
             "drive's TALVEN folder must be writable";
    }
    if (code == "4") {
      return "the adapter lists no graphics mode that SVGA.EXE can use: give it more video "
             "memory ([session] dosbox_video_memory) or another adapter";
    }
    if (code == "1") {
      return "SVGA.EXE refused its arguments: the SVGA.EXE found along PATH is not the SVGA "
             "configuration tool";
    }
    return "the DOS session ended with " + code +
           ": the detection script or a program it ran failed (docs/dos.md lists the codes)";
  }
  // Both codes share one hint, and the ending of the text then picks the words in brackets: "111"
  // gives "4 GiB", "8" gives "no memory for it".
  if (text == "SVGADATA.PMI error:rc=111" || text == "SVGADATA.PMI error:rc=8") {
    return "the mode data file \\TALVEN\\SVGADATA.PMI is larger than the module can read (" +
           std::string(text.ends_with("111") ? "4 GiB" : "no memory for it") +
           "): it is no SVGA tool's; delete it and run the detection again";
  }
  if (text.starts_with("StartSession error:rc=")) {
    return "the DOS session did not start: `kelmaris-host check` looks at what it needs";
  }
  // This must stay ahead of the general "Restore error:" test below, which would also match and
  // speak of a start-up file.
  if (text.starts_with("Restore error:") && OfTheModeDataFile(text)) {
    return "the mode data file an earlier detection wrote was not put back: it is kept in "
           "\\TALVEN\\SVGADATA.OLD, and the next detection puts it back before anything else";
  }
  if (text.starts_with("Restore error:")) {
    return "a start-up file was not put back: its copy is where the log line says, and the "
           "next install puts it back before anything else (make room on the boot drive "
           "first)";
  }
  if (text == "ERROR: High resolution mode not supported") {
    return "none of the package's modes is one that the hardware drives";
  }
  return std::nullopt;
}

std::optional<std::string> UtilityOfScript(const std::string& script) {
  const size_t end = script.find("\r\n");
  if (end == std::string::npos)
    return std::nullopt;
  std::string line = script.substr(0, end);
  // The five characters erased are "CALL " with its space, so "CALL C:\MONSEL.EXE /T:3" becomes
  // "C:\MONSEL.EXE /T:3", arguments included.
  if (line.starts_with("CALL "))
    line.erase(0, 5);
  return line;
}

std::string UtilityChoseNothingNote(const std::string& utility) {
  // The program is the text before the first space, or the whole line when it has none, since
  // substr accepts npos as a length.
  std::string program = utility.substr(0, utility.find(' '));
  std::string note = "the monitor utility " + program +
                     " wrote neither start-up file: it ended without a choice, and the "
                     "detection went on with the monitor setting as it was";
  const size_t slash = program.rfind('\\');
  // Only the file name is compared, so MONSEL.EXE is recognised with or without a folder before
  // it; the note itself shows the path as the script gave it.
  if (program.substr(slash == std::string::npos ? 0 : slash + 1) == "MONSEL.EXE") {
    note +=
        " (MONSEL.EXE gives up after 60 seconds without a key; give it /T:n to choose "
        "monitor type n without one)";
  }
  return note;
}

}  // namespace kelhost
