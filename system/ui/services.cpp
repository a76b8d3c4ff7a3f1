// The windowing services of platform/window_services.h: each one a call into the engine,
// unless the machine's [faults] names it (system/service_table.h): then a service whose
// result is a code returns the fault's code, one whose result is a handle, a pointer or a
// text's length returns none.
#include "platform/window_services.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "system/service_table.h"
#include "system/ui/engine.h"
#include "system/ui/resources.h"

using talven::FaultFor;
using talven::Service;
using talven::ui::Engine;

namespace {

// Where a text-returning service fails: the buffer holds "".
void Empty(char* buffer, uint32_t length) {
  // With length 0 there is no byte to write even when buffer is not null, so both are tested
  // before the terminating zero goes in.
  if (buffer && length)
    buffer[0] = '\0';
}

}  // namespace

extern "C" {

TvAnchor OpenAnchor(void) {
  // The fault's code is dropped here: returned as an anchor, it would look like a handle to the
  // caller.
  if (FaultFor(Service::OpenAnchor))
    return 0;
  return Engine::Get().OpenAnchor();
}

TvResult CloseAnchor(TvAnchor anchor) {
  // The fault is asked for before the engine is reached, so a call that fails this way leaves the
  // anchor as it was.
  if (auto fault = FaultFor(Service::CloseAnchor))
    return *fault;
  return Engine::Get().CloseAnchor(anchor);
}

uint32_t RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc procedure, TvModule module,
                        uint32_t dialogId, void* createParams) {
  // The fault's code comes back in the same uint32_t as the engine's result, and the engine is not
  // asked to open the dialog.
  if (auto fault = FaultFor(Service::RunModalDialog))
    return *fault;
  return Engine::Get().RunModalDialog(parent, owner, procedure, module, dialogId, createParams);
}

TvResult DismissDialog(TvWindow dialog, uint32_t code) {
  // On a fault the engine is not told, so this call does not end the dialog and code goes nowhere.
  if (auto fault = FaultFor(Service::DismissDialog))
    return *fault;
  return Engine::Get().DismissDialog(dialog, code);
}

uint32_t DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                           TvMsgParam param2) {
  if (auto fault = FaultFor(Service::DefaultDialogProc))
    return *fault;
  return Engine::Get().DefaultDialogProc(window, message, param1, param2);
}

TvResult PostMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  if (auto fault = FaultFor(Service::PostMessage))
    return *fault;
  return Engine::Get().Post(window, message, param1, param2);
}

uint32_t SendMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  if (auto fault = FaultFor(Service::SendMessage))
    return *fault;
  return Engine::Get().Send(window, message, param1, param2);
}

TvWindow WindowFromId(TvWindow dialog, uint32_t controlId) {
  // 0 stands for no window; SendItemMessage tests the engine's answer for the same value before it
  // sends.
  if (FaultFor(Service::WindowFromId))
    return 0;
  return Engine::Get().WindowFromId(dialog, controlId);
}

TvResult SetFocus(TvWindow window) {
  if (auto fault = FaultFor(Service::SetFocus))
    return *fault;
  return Engine::Get().SetFocus(window);
}

TvResult QueryScreenSize(int32_t* width, int32_t* height) {
  if (auto fault = FaultFor(Service::QueryScreenSize))
    return *fault;
  return Engine::Get().QueryScreenSize(width, height);
}

TvResult QueryWindowPos(TvWindow window, TvWindowPos* pos) {
  if (auto fault = FaultFor(Service::QueryWindowPos))
    return *fault;
  return Engine::Get().QueryWindowPos(window, pos);
}

TvResult SetWindowPos(TvWindow window, TvWindow behind, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) {
  if (auto fault = FaultFor(Service::SetWindowPos))
    return *fault;
  return Engine::Get().SetWindowPos(window, behind, x, y, width, height, flags);
}

uint32_t IsWindowVisible(TvWindow window) {
  if (auto fault = FaultFor(Service::IsWindowVisible))
    return *fault;
  return Engine::Get().IsWindowVisible(window);
}

TvResult SetWindowData(TvWindow dialog, void* data) {
  if (auto fault = FaultFor(Service::SetWindowData))
    return *fault;
  return Engine::Get().SetWindowData(dialog, data);
}

void* GetWindowData(TvWindow dialog) {
  // A pointer result has no room for the fault's code, so null stands for the failure.
  if (FaultFor(Service::GetWindowData))
    return nullptr;
  return Engine::Get().GetWindowData(dialog);
}

TvResult SetItemText(TvWindow dialog, uint32_t controlId, const char* text) {
  if (auto fault = FaultFor(Service::SetItemText))
    return *fault;
  return Engine::Get().SetItemText(dialog, controlId, text);
}

uint32_t QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer) {
  // The buffer is emptied as well as 0 returned, so a caller that ignores the length reads an
  // empty text and not what the buffer held before.
  if (FaultFor(Service::QueryItemText)) {
    Empty(buffer, limit);
    return 0;
  }
  return Engine::Get().QueryItemText(dialog, controlId, limit, buffer);
}

uint32_t SendItemMessage(TvWindow dialog, uint32_t controlId, uint32_t message, TvMsgParam param1,
                         TvMsgParam param2) {
  if (auto fault = FaultFor(Service::SendItemMessage))
    return *fault;
  // Looks up the control and sends to it by calling the engine directly, not through the services
  // WindowFromId and SendMessage above. A fault set for either of those two therefore does not
  // strike here; only the one for SendItemMessage does.
  Engine& engine = Engine::Get();
  const TvWindow control = engine.WindowFromId(dialog, controlId);
  // A control that is not found gives 0, which may also be the answer to a message that arrived,
  // so 0 alone does not tell the two apart.
  return control ? engine.Send(control, message, param1, param2) : 0;
}

uint32_t QueryButtonCheck(TvWindow button) {
  if (auto fault = FaultFor(Service::QueryButtonCheck))
    return *fault;
  return Engine::Get().QueryButtonCheck(button);
}

TvResult Alarm(uint32_t kind) {
  if (auto fault = FaultFor(Service::Alarm))
    return *fault;
  return Engine::Get().Alarm(kind);
}

// Copies the string into the caller's buffer, cut to fit, and returns the number of bytes copied
// without the terminating zero. A missing or damaged string gives an empty text and 0, just as an
// empty string does.
uint32_t LoadString(TvAnchor /*anchor*/, TvModule module, uint32_t id, uint32_t bufferLength,
                    char* buffer) {
  if (FaultFor(Service::LoadString)) {
    Empty(buffer, bufferLength);
    return 0;
  }
  // The anchor is not looked at: strings come from the module, whichever thread asks.
  if (!buffer || bufferLength == 0)
    return 0;
  const std::optional<std::string> text = talven::ui::LoadStringResource(module, id);
  // One byte is kept for the terminating zero; bufferLength is at least 1 here, so the subtraction
  // cannot wrap. With a bufferLength of 5 and the text Cancel, n is min(6, 4) = 4: the buffer gets
  // Canc and a zero, and 4 is returned.
  const size_t n = text ? std::min<size_t>(text->size(), bufferLength - 1u) : 0;
  // When there is no string n is 0, so this test also keeps the empty optional from being read.
  if (n)
    std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

uint32_t ShowMessageBox(TvWindow /*parent*/, TvWindow owner, const char* text, const char* title,
                        uint32_t windowId, uint32_t style) {
  if (auto fault = FaultFor(Service::ShowMessageBox))
    return *fault;
  // The parent is always the desktop: a box stands above every dialog.
  return Engine::Get().ShowMessageBox(owner, text, title, windowId, style);
}

TvWindow ShowFileDialog(TvWindow /*parent*/, TvWindow owner, FileDialogRequest* request) {
  // The request is not touched on a fault, so its fields keep what the caller put there; the
  // result 0 is the only sign of the failure.
  if (FaultFor(Service::ShowFileDialog))
    return 0;
  return Engine::Get().ShowFileDialog(owner, request);
}

TvHelpInstance CreateHelpInstance(TvAnchor anchor, HelpInitRecord* record) {
  // No instance; the code goes where the service reports its failures.
  if (auto fault = FaultFor(Service::CreateHelpInstance)) {
    // The caller states the record's length in its size field. The code is stored only when that
    // length reaches at least to the offset of tutorial; a null or shorter record is not written
    // to, and the caller sees just the 0.
    if (record && record->size >= offsetof(HelpInitRecord, tutorial))
      record->returnCode = *fault;
    return 0;
  }
  return Engine::Get().Help().Create(anchor, record);
}

TvResult AssociateHelpInstance(TvHelpInstance instance, TvWindow window) {
  if (auto fault = FaultFor(Service::AssociateHelpInstance))
    return *fault;
  // The window is checked before the help part is called, so an unknown window gives
  // TV_ERROR_INVALID_HANDLE whatever the instance is, and no association is attempted.
  if (!Engine::Get().Inspect(window))
    return TV_ERROR_INVALID_HANDLE;
  return Engine::Get().Help().Associate(instance, window);
}

TvResult DestroyHelpInstance(TvHelpInstance instance) {
  if (auto fault = FaultFor(Service::DestroyHelpInstance))
    return *fault;
  return Engine::Get().Help().Destroy(instance);
}

}  // extern "C"
