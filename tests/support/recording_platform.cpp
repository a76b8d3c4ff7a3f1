// The recording platform's services (see recording_platform.h for the contract).
#include "tests/support/recording_platform.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace testsupport {

// The object is built at the first call and lives to the end of the process. The reference lets
// the services and the tests write to the same state.
RecordingPlatform& Platform() {
  static RecordingPlatform platform;
  return platform;
}

// Assigns over the one object instead of replacing it, so references from Platform() stay good.
// Pointers into its contents do not: the block MapSharedSegment handed out is gone after this.
void ResetPlatform() {
  Platform() = RecordingPlatform{};
}

// Both ends of the loop are tested before each delivery, so what is still queued when the dialog
// is dismissed stays in posted. A dismissal left over from an earlier dialog stops delivery at
// once, until ResetPlatform clears it.
void Pump(TvDialogProc procedure) {
  for (int i = 0; i < 100 && !Platform().posted.empty() && !Platform().dismissedWith; ++i) {
    // Copied and taken off before the call, because the procedure may post more to the same queue
    // and a reference to the front would dangle after the pop.
    const PostedMessage message = Platform().posted.front();
    Platform().posted.pop_front();
    procedure(message.window, message.message, message.param1, message.param2);
  }
}

namespace {

void Record(const std::string& call) {
  Platform().calls.push_back(call);
}

// Takes unsigned values only: a negative argument would wrap and print as a huge number.
std::string Number(uintmax_t value) {
  return std::to_string(value);
}

// Message parameters are pointer-sized: printed whole, so that a pointer passed as one
// would show, not its low half.
std::string Hex(uintmax_t value) {
  // Room for "0x", the 16 digits of a 64-bit value and the NUL, 19 bytes in all. Digits come out
  // in upper case without padding, so 500 gives "0x1F4".
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIXMAX, value);
  return text;
}

// A null pointer gives the bare word null, which a test can tell from the quoted text "null".
std::string Text(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

// Copies text into a caller's buffer of length bytes, cut to fit with its NUL, as the
// system's text services do; returns the length copied. A buffer of 0 bytes is not
// touched.
uint32_t CopyOut(const std::string& text, char* buffer, uint32_t length) {
  // This must come before the subtraction below, which is unsigned and would wrap at 0, allowing a
  // copy of the whole text.
  if (length == 0) {
    return 0;
  }
  // For "HELLO" and a length of 4, count is 3: the buffer gets "HEL" and the NUL, and 3 is
  // returned.
  const size_t count = std::min<size_t>(text.size(), length - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<uint32_t>(count);
}

}  // namespace
}  // namespace testsupport

using testsupport::CopyOut;
using testsupport::Hex;
using testsupport::kControlBase;
using testsupport::Number;
using testsupport::Platform;
using testsupport::Record;
using testsupport::Text;

extern "C" {

// ---- Anchors, strings, message boxes ------------------------------------------------------

TvAnchor OpenAnchor(void) {
  // Numbers are not reused between resets: the first anchor is 100, the next 101, so the recorded
  // texts tell them apart.
  const TvAnchor anchor = Platform().nextAnchor++;
  Platform().openAnchors++;
  Record("OpenAnchor -> " + Number(anchor));
  return anchor;
}

TvResult CloseAnchor(TvAnchor anchor) {
  // Only the balance is kept; openAnchors is back at 0 when opens and closes match in number.
  // Which anchor was closed shows in the recorded text alone.
  Platform().openAnchors--;
  Record("CloseAnchor(" + Number(anchor) + ")");
  return 0;
}

uint32_t LoadString(TvAnchor anchor, TvModule module, uint32_t id, uint32_t bufferLength,
                    char* buffer) {
  Record("LoadString(" + Number(anchor) + ", " + Number(module) + ", " + Number(id) + ", " +
         Number(bufferLength) + ")");
  std::string text;
  // Looked up with find, since operator[] would add an empty table for each module asked about. A
  // missing module or id leaves text empty, so a buffer with room gets just a NUL.
  const auto table = Platform().strings.find(module);
  if (table != Platform().strings.end()) {
    const auto entry = table->second.find(id);
    if (entry != table->second.end()) {
      text = entry->second;
    }
  }
  return CopyOut(text, buffer, bufferLength);
}

TvResult Alarm(uint32_t kind) {
  Record("Alarm(" + Number(kind) + ")");
  return 0;
}

uint32_t ShowMessageBox(TvWindow parent, TvWindow owner, const char* text, const char* title,
                        uint32_t windowId, uint32_t style) {
  Record("ShowMessageBox(" + Number(parent) + ", " + Number(owner) + ", " + Text(text) + ", " +
         Text(title) + ", " + Number(windowId) + ", " + Hex(style) + ")");
  return Platform().messageBoxResult;
}

TvResult GetDateTime(TvDateTime* dateTime) {
  *dateTime = Platform().now;
  return 0;
}

// ---- Placement -------------------------------------------------------------------------------

TvResult QueryScreenSize(int32_t* width, int32_t* height) {
  *width = Platform().screenWidth;
  *height = Platform().screenHeight;
  return 0;
}

TvResult QueryWindowPos(TvWindow, TvWindowPos* pos) {
  *pos = Platform().windowPos;
  return 0;
}

// The size is left out of the text: placement moves a window and keeps its size.
TvResult SetWindowPos(TvWindow window, TvWindow behind, int32_t x, int32_t y, int32_t, int32_t,
                      uint32_t flags) {
  // The coordinates are signed, so they go through std::to_string and not Number; -10 is recorded
  // as "-10".
  Record("SetWindowPos(" + Number(window) + ", " + Number(behind) + ", " + std::to_string(x) +
         ", " + std::to_string(y) + ", " + Hex(flags) + ")");
  return 0;
}

// ---- The dialog ----------------------------------------------------------------------------

TvResult SetWindowData(TvWindow dialog, void* data) {
  // The pointer is recorded only as present or null, because an address differs from run to run
  // and could not be compared.
  Record("SetWindowData(" + Number(dialog) + (data ? ", record)" : ", null)"));
  Platform().windowData = data;
  return 0;
}

// One pointer serves every window: the last one given to SetWindowData comes back whatever window
// is named.
void* GetWindowData(TvWindow) {
  return Platform().windowData;
}

TvResult PostMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  Record("PostMessage(" + Number(window) + ", " + Hex(message) + ", " + Hex(param1) + ", " +
         Hex(param2) + ")");
  // The message is only queued. The dialog procedure gets it from Pump, so a post made inside the
  // procedure does not re-enter it.
  Platform().posted.push_back({window, message, param1, param2});
  return 0;
}

// Nothing but the record comes of the message: entryText and checkedButtons stay as they were, and
// the answer is 0.
uint32_t SendItemMessage(TvWindow dialog, uint32_t controlId, uint32_t message, TvMsgParam param1,
                         TvMsgParam param2) {
  Record("SendItemMessage(" + Number(dialog) + ", " + Number(controlId) + ", " + Hex(message) +
         ", " + Number(param1) + ", " + Number(param2) + ")");
  return 0;
}

TvResult SetItemText(TvWindow dialog, uint32_t controlId, const char* text) {
  Record("SetItemText(" + Number(dialog) + ", " + Number(controlId) + ", " + Text(text) + ")");
  // A std::string cannot be built from null, so null is stored as "", while the recorded text
  // still says null. The control id does not matter here: all items share this one text.
  Platform().entryText = text != nullptr ? text : "";
  return 0;
}

uint32_t QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer) {
  Record("QueryItemText(" + Number(dialog) + ", " + Number(controlId) + ", " + Number(limit) + ")");
  // The limit counts the NUL, so a limit of 4 gives at most 3 characters.
  return CopyOut(Platform().entryText, buffer, limit);
}

TvWindow WindowFromId(TvWindow dialog, uint32_t controlId) {
  Record("WindowFromId(" + Number(dialog) + ", " + Number(controlId) + ")");
  return kControlBase + controlId;
}

TvResult SetFocus(TvWindow window) {
  Record("SetFocus(" + Number(window) + ")");
  return 0;
}

uint32_t QueryButtonCheck(TvWindow button) {
  Record("QueryButtonCheck(" + Number(button) + ")");
  // Undoes the sum in WindowFromId: control 12 has window 7012, and 7012 - 7000 finds 12 in
  // checkedButtons.
  return Platform().checkedButtons.count(button - kControlBase) ? 1 : 0;
}

TvWindow ShowFileDialog(TvWindow parent, TvWindow owner, FileDialogRequest* request) {
  Record("ShowFileDialog(" + Number(parent) + ", " + Number(owner) + ")");
  // Kept before the answers are written below, so that a test sees the request as the caller
  // filled it in.
  Platform().lastFileRequest = *request;
  // The copied request holds only the pointer, whose text may be gone when the test looks, so the
  // text is kept as a string of its own.
  Platform().lastFileRequestDrive = request->initialDrive ? request->initialDrive : "";
  // With no dialog window the request is left as it came, and the caller gets 0.
  if (Platform().fileDialogWindow != 0) {
    request->result = Platform().fileDialogResult;
    std::snprintf(request->fullFile, sizeof request->fullFile, "%s",
                  Platform().fileDialogChoice.c_str());
  }
  return Platform().fileDialogWindow;
}

// The dialog procedure is not run: the call returns modalResult at once. A test that wants the
// procedure driven uses Pump.
uint32_t RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc, TvModule module,
                        uint32_t dialogId, void*) {
  Record("RunModalDialog(" + Number(parent) + ", " + Number(owner) + ", " + Number(module) + ", " +
         Number(dialogId) + ")");
  return Platform().modalResult;
}

TvResult DismissDialog(TvWindow dialog, uint32_t code) {
  Record("DismissDialog(" + Number(dialog) + ", " + Hex(code) + ")");
  // Having a value is what stops Pump, so a dismissal with code 0 also counts.
  Platform().dismissedWith = code;
  return 0;
}

// The second parameter is not in the recorded text, so a test cannot check it there.
uint32_t DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam) {
  Record("DefaultDialogProc(" + Number(window) + ", " + Hex(message) + ", " + Hex(param1) + ")");
  return 0;
}

// ---- Help ----------------------------------------------------------------------------------

TvHelpInstance CreateHelpInstance(TvAnchor anchor, HelpInitRecord* record) {
  Record("CreateHelpInstance(" + Number(anchor) + ")");
  // A plain copy, whose text pointers still refer to the caller's memory; the two texts are
  // therefore kept as strings. "(none)" marks a null pointer, as distinct from an empty text.
  Platform().lastHelpRecord = *record;
  Platform().lastHelpTitle = record->windowTitle ? record->windowTitle : "(none)";
  Platform().lastHelpLibrary = record->library ? record->library : "(none)";
  // Written after the copy, so lastHelpRecord keeps the return code the caller had put in.
  record->returnCode = Platform().helpReturnCode;
  return Platform().helpHandle;
}

TvResult AssociateHelpInstance(TvHelpInstance instance, TvWindow window) {
  Record("AssociateHelpInstance(" + Number(instance) + ", " + Number(window) + ")");
  return 0;
}

TvResult DestroyHelpInstance(TvHelpInstance instance) {
  Record("DestroyHelpInstance(" + Number(instance) + ")");
  return 0;
}

// ---- Modules, drives, blocks ---------------------------------------------------------------

TvResult SetHardErrorPopups(uint32_t onOrOff) {
  Record("SetHardErrorPopups(" + Number(onOrOff) + ")");
  // Only remembered: the setting does not change what the other services answer.
  Platform().hardErrorPopups = onOrOff;
  return 0;
}

TvResult LoadModule(char* failName, uint32_t failNameLength, const char* nameOrPath,
                    TvModule* module) {
  Record("LoadModule(" + Number(failNameLength) + ", " + Text(nameOrPath) + ")");
  const auto found = Platform().loadable.find(nameOrPath);
  if (found != Platform().loadable.end()) {
    *module = found->second;
    return 0;
  }
  // On failure the caller gets the name it asked for, cut to its buffer, and *module is not
  // written. An error listed for that very name goes before the general loadError.
  CopyOut(nameOrPath, failName, failNameLength);
  const auto error = Platform().loadErrors.find(nameOrPath);
  return error != Platform().loadErrors.end() ? error->second : Platform().loadError;
}

TvResult QueryCurrentDir(uint32_t driveNumber, char* buffer, uint32_t bufferLength) {
  Record("QueryCurrentDir(" + Number(driveNumber) + ", " + Number(bufferLength) + ")");
  const auto found = Platform().currentDirs.find(driveNumber);
  if (found == Platform().currentDirs.end()) {
    return TV_ERROR_INVALID_DRIVE;
  }
  // The directory is refused, not cut, when it does not fit with its NUL: "UTIL" needs 5 bytes,
  // and with 4 the buffer is left untouched.
  if (found->second.size() + 1 > bufferLength) {
    return TV_ERROR_BUFFER_OVERFLOW;
  }
  CopyOut(found->second, buffer, bufferLength);
  return 0;
}

TvResult QueryBootDrive(uint32_t* driveNumber) {
  *driveNumber = Platform().bootDrive;
  return 0;
}

TvResult QueryBlockSize(const void* block, uint32_t* size) {
  // The key is the address itself, so a pointer into the middle of a registered block is not
  // found.
  const auto found = Platform().blockSizes.find(block);
  if (found == Platform().blockSizes.end()) {
    *size = 0;
    return TV_ERROR_INVALID_PARAMETER;
  }
  *size = found->second;
  return 0;
}

// ---- The machine's state segment -----------------------------------------------------------

TvResult MapSharedSegment(const char*, uint32_t size, void** base, uint32_t* first) {
  // Each successful map gives the same block. Only the first since the reset reports *first as 1,
  // and segmentMaps leaves out failed calls. The pointer holds only while segment is neither
  // resized nor reset.
  testsupport::RecordingPlatform& platform = Platform();
  if (platform.segment.empty()) {
    return platform.segmentError;
  }
  if (size != platform.segment.size()) {
    return TV_ERROR_INVALID_PARAMETER;
  }
  *base = platform.segment.data();
  *first = platform.segmentFirst ? 1 : 0;
  platform.segmentFirst = false;
  ++platform.segmentMaps;
  return 0;
}

TvResult SharedSegmentReady(const char*) {
  return 0;
}

TvResult UnmapSharedSegment(const char*) {
  return 0;
}

// ---- Files ---------------------------------------------------------------------------------

TvResult QueryPathInfo(const char* path) {
  Record("QueryPathInfo(" + Text(path) + ")");
  return Platform().existingPaths.count(path) ? 0 : TV_ERROR_FILE_NOT_FOUND;
}

TvResult SearchPath(const char*, const char* fileName, char* buffer, uint32_t bufferLength) {
  Record("SearchPath(" + Text(fileName) + ")");
  if (Platform().searchResult != 0) {
    return Platform().searchResult;
  }
  // Any name is found without a look at existingPaths: "X.HLP" gives "C:\TALVEN\X.HLP".
  CopyOut(std::string("C:\\TALVEN\\") + fileName, buffer, bufferLength);
  return 0;
}

TvResult OpenFile(const char* path, uint32_t kind, TvFile* file) {
  Record("OpenFile(" + Text(path) + ", " + Number(kind) + ")");
  // Each open starts the bytes afresh whatever the path, so scriptBytes holds what the last opened
  // file was given.
  Platform().scriptBytes.clear();
  Platform().scriptOpen = true;
  *file = 5;
  return 0;
}

TvResult WriteFile(TvFile, const void* buffer, uint32_t count, uint32_t* actual) {
  // Appended by count and not as a C string, so NUL bytes are kept.
  Platform().scriptBytes.append(static_cast<const char*>(buffer), count);
  *actual = count;
  return 0;
}

TvResult CloseFile(TvFile) {
  Record("CloseFile");
  // The bytes stay after the close for the test to read.
  Platform().scriptOpen = false;
  return 0;
}

}  // extern "C"
