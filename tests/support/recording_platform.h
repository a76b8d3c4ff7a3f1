// The recording platform: a stand-in for the operating-system and windowing services that
// the module's parts call, for the tests that drive those parts one call at a time.
//
// The contract:
//
//   * Linking.  A test executable links the object library recording_platform next to
//     kelmaris_parts. Its objects then define the services below themselves, so the
//     module's objects call these instead of libtalven.so's. A service not defined here
//     still comes from libtalven.so and answers as it does in a process without a machine
//     (DeleteFile, which the script writer calls only when a write fails, and the
//     detection's threads, queues and sessions); the tests that link this fake keep to the
//     procedures whose services are here.
//
//   * Recording.  Each call that a test compares is appended to Platform().calls as one text, in
//     the order of the calls: Name(arguments) with the arguments separated by ", "; handles, ids,
//     lengths, positions and the parameters of item messages in decimal; messages, styles, flags,
//     end codes and the parameters of posted messages in hex ("0x1F4"); texts in double quotes
//     (null for none); a service that hands out a handle is written "Name -> handle". A call's text
//     leaves out what the tests never look at (the size given to SetWindowPos, the procedure and
//     creation parameters given to RunModalDialog, the path list given to SearchPath). The queries
//     whose answers are set here but whose calls are not steps of the module's procedures are not
//     recorded (GetDateTime, QueryScreenSize, QueryWindowPos, QueryBootDrive, QueryBlockSize,
//     GetWindowData, WriteFile, and the shared-segment services), so that a sequence shows only the
//     steps.
//
//   * Answers.  Every answer comes from the one RecordingPlatform; a test sets what it needs
//     after ResetPlatform(), which puts back the defaults below. The fake is not thread-safe:
//     the part tests call the module on their own thread only.
//
//   * Dialogs.  There is one dialog window, kDialog. WindowFromId gives kControlBase plus
//     the control id. PostMessage queues the message in posted; Pump hands the queue back to
//     a dialog procedure, as the windowing engine would, until the dialog is dismissed.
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

namespace testsupport {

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

  // ---- Strings, time, screen --------------------------------------------------------------

  // LoadString: module -> id -> text. An id not listed gives "" and 0.
  std::map<TvModule, std::map<uint32_t, std::string>> strings;
  TvDateTime now{14, 5, 9, 0, 7, 3, 2026, 6};
  int32_t screenWidth = 1024;
  int32_t screenHeight = 768;
  TvWindowPos windowPos{0, 0, 580, 280};  // QueryWindowPos of any window

  // ---- Anchors, message boxes, help -------------------------------------------------------

  TvAnchor nextAnchor = 100;
  int openAnchors = 0;  // opened and not yet closed
  uint32_t messageBoxResult = TV_MBID_OK;

  // CreateHelpInstance answers with this handle and writes this return code; it keeps the
  // record it was given and the two texts the record named.
  TvHelpInstance helpHandle = 41;
  uint32_t helpReturnCode = 0;
  HelpInitRecord lastHelpRecord{};
  std::string lastHelpTitle;
  std::string lastHelpLibrary;

  // ---- Modules, drives, blocks, the machine's state ---------------------------------------

  // LoadModule: names and paths that load (as given, case included) -> handle. Any other
  // gives loadError, or the error listed for it.
  std::map<std::string, TvModule> loadable;
  std::map<std::string, TvResult> loadErrors;
  TvResult loadError = TV_ERROR_MOD_NOT_FOUND;
  std::map<uint32_t, std::string> currentDirs;  // drive number -> directory; others fail
  uint32_t bootDrive = 3;
  uint32_t hardErrorPopups = TV_HARDERROR_ON;  // as SetHardErrorPopups left them

  // QueryBlockSize: the sizes of the blocks a test registered; others fail.
  std::map<const void*, uint32_t> blockSizes;

  // MapSharedSegment: maps this block when it is not empty (of the size asked for; the
  // first map is told it is first), else fails with segmentError, as a process without a
  // machine does.
  std::vector<unsigned char> segment;
  TvResult segmentError = TV_ERROR_PATH_NOT_FOUND;
  bool segmentFirst = true;
  int segmentMaps = 0;

  // ---- The dialog -------------------------------------------------------------------------

  std::deque<PostedMessage> posted;
  std::optional<uint32_t> dismissedWith;  // the code DismissDialog was given
  void* windowData = nullptr;
  std::string entryText;              // the text of the dialog's entry field
  std::set<uint32_t> checkedButtons;  // radio buttons (control ids) that are set
  uint32_t modalResult = 1;           // what RunModalDialog answers

  // ShowFileDialog: whether it is shown (a window, or 0 for none), the result it writes, the
  // name it returns; the request as it came in.
  TvWindow fileDialogWindow = 900;
  uint32_t fileDialogResult = 1;
  std::string fileDialogChoice = "C:\\UTIL\\MONSET.EXE";
  std::optional<FileDialogRequest> lastFileRequest;
  std::string lastFileRequestDrive;

  // ---- Files ------------------------------------------------------------------------------

  std::set<std::string> existingPaths;  // QueryPathInfo answers 0 for these
  // SearchPath answers this code; when 0, it finds the file under C:\TALVEN.
  TvResult searchResult = 0;
  // OpenFile always opens one file for writing; these are the bytes written since.
  std::string scriptBytes;
  bool scriptOpen = false;
};

RecordingPlatform& Platform();
void ResetPlatform();

// Hands the queued posts to procedure, in order, until the dialog is dismissed or the
// queue is empty (at most 100, so that a procedure that keeps posting cannot loop).
void Pump(TvDialogProc procedure);

}  // namespace testsupport
