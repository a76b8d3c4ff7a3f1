// The recording platform stand-in (see recording_platform.h).
#include "recording_platform.h"

#include <cstdio>
#include <cstring>

namespace utility_parts {

// The object is built on the first call and then shared. The service functions below have C
// signatures with no room for a context argument, so this one reference is how they and the tests
// meet.
RecordingPlatform& Platform() {
  static RecordingPlatform platform;
  return platform;
}

void ResetPlatform() {
  // Assigning a fresh value puts back the defaults of the header in place, so a reference obtained
  // from Platform() earlier stays valid. For example, nextAnchor is 100 again and the queue is
  // empty.
  Platform() = RecordingPlatform{};
}

void Pump(TvDialogProc procedure) {
  // The dismissal is looked at before each message, so posts queued behind the one that ended the
  // dialog stay in the queue and are not delivered to a finished dialog.
  for (int i = 0; i < 100 && !Platform().posted.empty() && !Platform().dismissedWith; ++i) {
    // Copied and removed before the call: the procedure may post again while it runs, and a
    // reference to the front would dangle after pop_front.
    const PostedMessage message = Platform().posted.front();
    Platform().posted.pop_front();
    procedure(message.window, message.message, message.param1, message.param2);
  }
}

namespace {

void Record(const std::string& call) {
  Platform().calls.push_back(call);
}

// Upper case without padding, so 500 gives 0x1F4 and 0 gives 0x0. The longest result, 0xFFFFFFFF,
// is ten characters and fits the buffer.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Null is written bare and a string in quotes, so a null pointer and the text null remain
// distinguishable in calls. Backslashes are not escaped.
std::string Text(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

}  // namespace
}  // namespace utility_parts

using utility_parts::Hex;
using utility_parts::kControlBase;
using utility_parts::Platform;
using utility_parts::Record;
using utility_parts::Text;

extern "C" {

// ---- Windowing ---------------------------------------------------------------------------

TvAnchor OpenAnchor(void) {
  // The value is taken before the increment: the first anchor after a reset is 100, the next 101.
  const TvAnchor anchor = Platform().nextAnchor++;
  Platform().openAnchors++;
  Record("OpenAnchor -> " + std::to_string(anchor));
  return anchor;
}

TvResult CloseAnchor(TvAnchor anchor) {
  // Only a count is kept, not which anchor was closed. A second close of the same anchor takes it
  // to -1, which a comparison with 0 reveals as clearly as a missing close.
  Platform().openAnchors--;
  Record("CloseAnchor(" + std::to_string(anchor) + ")");
  return 0;
}

uint32_t LoadString(TvAnchor anchor, TvModule module, uint32_t id, uint32_t bufferLength,
                    char* buffer) {
  Record("LoadString(" + std::to_string(anchor) + ", " + std::to_string(module) + ", " +
         std::to_string(id) + ", " + std::to_string(bufferLength) + ")");
  const auto found = Platform().strings.find(id);
  // An unknown id is no error: it gives the empty text and so a returned length of 0.
  const std::string text = found == Platform().strings.end() ? "" : found->second;
  // The copy is cut to the buffer with its terminator. The length returned is that of the stored
  // text, so "Display" in a 5-byte buffer gives 4.
  std::snprintf(buffer, bufferLength, "%s", text.c_str());
  return static_cast<uint32_t>(std::strlen(buffer));
}

TvResult SetWindowData(TvWindow dialog, void* data) {
  Record("SetWindowData(" + std::to_string(dialog) + (data ? ", record)" : ", null)"));
  // There is one slot whatever the window handle, which suffices because one dialog is open at a
  // time.
  Platform().windowData = data;
  return 0;
}

// Not recorded, so a test's expected call list does not depend on how often a procedure fetches
// its data.
void* GetWindowData(TvWindow) {
  return Platform().windowData;
}

TvResult PostMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  Record("PostMessage(" + std::to_string(window) + ", " + Hex(message) + ", " + Hex(param1) + ", " +
         Hex(param2) + ")");
  // The message is only queued. The posting procedure finishes its remaining steps before Pump
  // delivers it.
  Platform().posted.push_back({window, message, param1, param2});
  return 0;
}

// Unlike PostMessage, this leaves nothing for Pump: the call is noted and answered with 0.
uint32_t SendMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  Record("SendMessage(" + std::to_string(window) + ", " + Hex(message) + ", " + Hex(param1) + ", " +
         Hex(param2) + ")");
  return 0;
}

uint32_t SendItemMessage(TvWindow dialog, uint32_t controlId, uint32_t message, TvMsgParam param1,
                         TvMsgParam param2) {
  // The message is written in hexadecimal but both parameters in decimal, so expected texts must
  // follow the same mix.
  Record("SendItemMessage(" + std::to_string(dialog) + ", " + std::to_string(controlId) + ", " +
         Hex(message) + ", " + std::to_string(param1) + ", " + std::to_string(param2) + ")");
  return 0;
}

TvResult SetItemText(TvWindow dialog, uint32_t controlId, const char* text) {
  Record("SetItemText(" + std::to_string(dialog) + ", " + std::to_string(controlId) + ", " +
         Text(text) + ")");
  // The text is stored whatever the control id, and QueryItemText returns it, so a test can read
  // what a procedure put into the entry.
  Platform().entryText = text;
  return 0;
}

uint32_t QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer) {
  Record("QueryItemText(" + std::to_string(dialog) + ", " + std::to_string(controlId) + ", " +
         std::to_string(limit) + ")");
  // The limit includes the terminator: with 250, at most 249 characters come back.
  std::snprintf(buffer, limit, "%s", Platform().entryText.c_str());
  return static_cast<uint32_t>(std::strlen(buffer));
}

TvWindow WindowFromId(TvWindow dialog, uint32_t controlId) {
  Record("WindowFromId(" + std::to_string(dialog) + ", " + std::to_string(controlId) + ")");
  // Control 503 becomes window 7503. QueryButtonCheck subtracts the same base to get back to the
  // control id, so the two must change together.
  return kControlBase + controlId;
}

TvResult SetFocus(TvWindow window) {
  Record("SetFocus(" + std::to_string(window) + ")");
  return 0;
}

uint32_t QueryButtonCheck(TvWindow button) {
  Record("QueryButtonCheck(" + std::to_string(button) + ")");
  return Platform().checkedButtons.count(button - kControlBase) ? 1 : 0;
}

// With the 580x280 window that QueryWindowPos reports, centring gives (1024-580)/2 = 222 across
// and (768-280)/2 = 244 up.
TvResult QueryScreenSize(int32_t* width, int32_t* height) {
  *width = 1024;
  *height = 768;
  return 0;
}

TvResult QueryWindowPos(TvWindow, TvWindowPos* pos) {
  *pos = {0, 0, 580, 280};
  return 0;
}

TvResult SetWindowPos(TvWindow window, TvWindow, int32_t, int32_t, int32_t, int32_t, uint32_t) {
  Record("SetWindowPos(" + std::to_string(window) + ")");
  return 0;
}

uint32_t IsWindowVisible(TvWindow) {
  return 1;
}

TvResult Alarm(uint32_t kind) {
  Record("Alarm(" + std::to_string(kind) + ")");
  return 0;
}

uint32_t ShowMessageBox(TvWindow parent, TvWindow owner, const char* text, const char* title,
                        uint32_t windowId, uint32_t style) {
  Record("ShowMessageBox(" + std::to_string(parent) + ", " + std::to_string(owner) + ", " +
         Text(text) + ", " + Text(title) + ", " + std::to_string(windowId) + ", " + Hex(style) +
         ")");
  return TV_MBID_OK;
}

TvWindow ShowFileDialog(TvWindow parent, TvWindow owner, FileDialogRequest* request) {
  Record("ShowFileDialog(" + std::to_string(parent) + ", " + std::to_string(owner) + ")");
  // Copied before the answer is written below, so the saved request does not contain the result of
  // this call.
  Platform().lastFileRequest = *request;
  // The saved request holds only the drive's pointer, which may outlive the caller's text, so the
  // characters are kept separately.
  Platform().lastFileRequestDrive = request->initialDrive ? request->initialDrive : "";
  // A window of 0 means that the dialog did not open. The request's result and file name are then
  // left as the caller set them.
  if (Platform().fileDialogWindow != 0) {
    request->result = Platform().fileDialogResult;
    std::snprintf(request->fullFile, sizeof request->fullFile, "%s",
                  Platform().fileDialogChoice.c_str());
  }
  return Platform().fileDialogWindow;
}

uint32_t RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc, TvModule module,
                        uint32_t dialogId, void*) {
  Record("RunModalDialog(" + std::to_string(parent) + ", " + std::to_string(owner) + ", " +
         std::to_string(module) + ", " + std::to_string(dialogId) + ")");
  // The inner dialog's procedure is not run. The test picks the code it would have ended with.
  return Platform().modalResult;
}

TvResult DismissDialog(TvWindow dialog, uint32_t code) {
  Record("DismissDialog(" + std::to_string(dialog) + ", " + Hex(code) + ")");
  // The optional then holds a value even for code 0, and that is what Pump tests.
  Platform().dismissedWith = code;
  return 0;
}

uint32_t DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam) {
  Record("DefaultDialogProc(" + std::to_string(window) + ", " + Hex(message) + ", " + Hex(param1) +
         ")");
  return 0;
}

TvHelpInstance CreateHelpInstance(TvAnchor anchor, HelpInitRecord* record) {
  Record("CreateHelpInstance(" + std::to_string(anchor) + ")");
  record->returnCode = 0;
  return Platform().helpHandle;
}

TvResult AssociateHelpInstance(TvHelpInstance instance, TvWindow window) {
  Record("AssociateHelpInstance(" + std::to_string(instance) + ", " + std::to_string(window) + ")");
  return 0;
}

TvResult DestroyHelpInstance(TvHelpInstance instance) {
  Record("DestroyHelpInstance(" + std::to_string(instance) + ")");
  return 0;
}

// ---- Operating system ----------------------------------------------------------------------

TvResult SetHardErrorPopups(uint32_t onOrOff) {
  Record("SetHardErrorPopups(" + std::to_string(onOrOff) + ")");
  Platform().hardErrorPopups = onOrOff;
  return 0;
}

TvResult QueryPathInfo(const char* path) {
  Record("QueryPathInfo(" + Text(path) + ")");
  // The match is exact and case-sensitive, so a path probed in lower case must be listed in lower
  // case.
  return Platform().existingPaths.count(path) ? 0 : TV_ERROR_FILE_NOT_FOUND;
}

TvResult QueryBootDrive(uint32_t* driveNumber) {
  *driveNumber = 3;
  return 0;
}

TvResult GetDateTime(TvDateTime* dateTime) {
  *dateTime = TvDateTime{5, 6, 7, 0, 4, 3, 2026, 3};
  return 0;
}

TvResult SearchPath(const char*, const char* fileName, char* buffer, uint32_t bufferLength) {
  Record("SearchPath(" + Text(fileName) + ")");
  // On a failure the buffer is left untouched.
  if (Platform().searchResult != 0) {
    return Platform().searchResult;
  }
  // SVGA.EXE gives C:\TALVEN\SVGA.EXE. The search list itself is neither used nor recorded.
  std::snprintf(buffer, bufferLength, "C:\\TALVEN\\%s", fileName);
  return 0;
}

TvResult OpenFile(const char* path, uint32_t kind, TvFile* file) {
  Record("OpenFile(" + Text(path) + ", " + std::to_string(kind) + ")");
  // Opening discards earlier content, so scriptBytes holds what was written since the latest open.
  Platform().scriptBytes.clear();
  Platform().scriptOpen = true;
  *file = 5;
  return 0;
}

TvResult WriteFile(TvFile, const void* buffer, uint32_t count, uint32_t* actual) {
  // Taken by count, since the bytes need no terminator. Successive writes join into one text.
  Platform().scriptBytes.append(static_cast<const char*>(buffer), count);
  *actual = count;
  return 0;
}

TvResult CloseFile(TvFile) {
  Record("CloseFile");
  Platform().scriptOpen = false;
  return 0;
}

}  // extern "C"
