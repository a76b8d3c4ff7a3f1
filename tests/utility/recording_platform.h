// A recording stand-in for the platform services that the utility dialogs (and the module
// code they call: error box, placement, help, script writer) use. The part-test executable
// defines these services itself, so the module's objects from kelmaris_parts call them
// instead of libtalven.so's. Each call is written to calls as one text, in order, so that
// a test compares the procedure's steps with their order, which no front end shows.
//
// There is one dialog window (kDialog). Messages the procedures post are queued in
// posted; Pump hands them back to the procedure until it dismisses the dialog.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "platform/window_services.h"

namespace utility_parts {

inline constexpr TvWindow kDialog = 700;
inline constexpr TvWindow kControlBase = 7000;  // WindowFromId gives base + control id

struct PostedMessage {
  TvWindow window;
  uint32_t message;
  TvMsgParam param1;
  TvMsgParam param2;
};

struct RecordingPlatform {
  std::vector<std::string> calls;
  std::deque<PostedMessage> posted;

  std::map<uint32_t, std::string> strings;  // LoadString: id -> text (any module)
  std::string entryText;                    // text of entry field 503
  std::set<std::string> existingPaths;      // QueryPathInfo answers 0 for these
  std::set<uint32_t> checkedButtons;        // radio buttons (control ids) that are set
  void* windowData = nullptr;
  TvAnchor nextAnchor = 100;
  int openAnchors = 0;  // opened and not yet closed
  uint32_t hardErrorPopups = TV_HARDERROR_ON;

  // ShowFileDialog: whether it is shown, the result it writes, the name it returns; the
  // request as it came in.
  TvWindow fileDialogWindow = 900;
  uint32_t fileDialogResult = 1;
  std::string fileDialogChoice = "C:\\UTIL\\MONSET.EXE";
  std::optional<FileDialogRequest> lastFileRequest;
  std::string lastFileRequestDrive;

  // SearchPath for SVGA.EXE; the script's bytes as written.
  TvResult searchResult = 0;
  std::string scriptBytes;
  bool scriptOpen = false;

  // RunModalDialog (dialog 316 inside 317) answers with this code.
  uint32_t modalResult = 1;
  TvHelpInstance helpHandle = 41;

  std::optional<uint32_t> dismissedWith;
};

RecordingPlatform& Platform();
void ResetPlatform();

// Hands the queued posts to procedure, in order, until the dialog is dismissed or the
// queue is empty (at most 100, so that a procedure that keeps posting cannot loop).
void Pump(TvDialogProc procedure);

}  // namespace utility_parts
