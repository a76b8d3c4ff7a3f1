// The windowing services of platform/window_services.h: each one a call into the engine.
#include "platform/window_services.h"

#include <algorithm>
#include <cstring>

#include "system/ui/engine.h"
#include "system/ui/resources.h"

using talven::ui::Engine;

extern "C" {

TvAnchor OpenAnchor(void) {
  return Engine::Get().OpenAnchor();
}

TvResult CloseAnchor(TvAnchor anchor) {
  return Engine::Get().CloseAnchor(anchor);
}

uint32_t RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc procedure, TvModule module,
                        uint32_t dialogId, void* createParams) {
  return Engine::Get().RunModalDialog(parent, owner, procedure, module, dialogId, createParams);
}

TvResult DismissDialog(TvWindow dialog, uint32_t code) {
  return Engine::Get().DismissDialog(dialog, code);
}

uint32_t DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                           TvMsgParam param2) {
  return Engine::Get().DefaultDialogProc(window, message, param1, param2);
}

TvResult PostMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  return Engine::Get().Post(window, message, param1, param2);
}

uint32_t SendMessage(TvWindow window, uint32_t message, TvMsgParam param1, TvMsgParam param2) {
  return Engine::Get().Send(window, message, param1, param2);
}

TvWindow WindowFromId(TvWindow dialog, uint32_t controlId) {
  return Engine::Get().WindowFromId(dialog, controlId);
}

TvResult SetFocus(TvWindow window) {
  return Engine::Get().SetFocus(window);
}

TvResult QueryScreenSize(int32_t* width, int32_t* height) {
  return Engine::Get().QueryScreenSize(width, height);
}

TvResult QueryWindowPos(TvWindow window, TvWindowPos* pos) {
  return Engine::Get().QueryWindowPos(window, pos);
}

TvResult SetWindowPos(TvWindow window, TvWindow behind, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) {
  return Engine::Get().SetWindowPos(window, behind, x, y, width, height, flags);
}

uint32_t IsWindowVisible(TvWindow window) {
  return Engine::Get().IsWindowVisible(window);
}

TvResult SetWindowData(TvWindow dialog, void* data) {
  return Engine::Get().SetWindowData(dialog, data);
}

void* GetWindowData(TvWindow dialog) {
  return Engine::Get().GetWindowData(dialog);
}

TvResult SetItemText(TvWindow dialog, uint32_t controlId, const char* text) {
  return Engine::Get().SetItemText(dialog, controlId, text);
}

uint32_t QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer) {
  return Engine::Get().QueryItemText(dialog, controlId, limit, buffer);
}

uint32_t SendItemMessage(TvWindow dialog, uint32_t controlId, uint32_t message, TvMsgParam param1,
                         TvMsgParam param2) {
  Engine& engine = Engine::Get();
  const TvWindow control = engine.WindowFromId(dialog, controlId);
  return control ? engine.Send(control, message, param1, param2) : 0;
}

uint32_t QueryButtonCheck(TvWindow button) {
  return Engine::Get().QueryButtonCheck(button);
}

TvResult Alarm(uint32_t kind) {
  return Engine::Get().Alarm(kind);
}

uint32_t LoadString(TvAnchor /*anchor*/, TvModule module, uint32_t id, uint32_t bufferLength,
                    char* buffer) {
  // The anchor is not looked at: strings come from the module, whichever thread asks.
  if (!buffer || bufferLength == 0)
    return 0;
  const std::optional<std::string> text = talven::ui::LoadStringResource(module, id);
  const size_t n = text ? std::min<size_t>(text->size(), bufferLength - 1u) : 0;
  if (n)
    std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

uint32_t ShowMessageBox(TvWindow /*parent*/, TvWindow owner, const char* text, const char* title,
                        uint32_t windowId, uint32_t style) {
  // The parent is always the desktop: a box stands above every dialog.
  return Engine::Get().ShowMessageBox(owner, text, title, windowId, style);
}

TvWindow ShowFileDialog(TvWindow /*parent*/, TvWindow owner, FileDialogRequest* request) {
  return Engine::Get().ShowFileDialog(owner, request);
}

TvHelpInstance CreateHelpInstance(TvAnchor anchor, HelpInitRecord* record) {
  return Engine::Get().Help().Create(anchor, record);
}

TvResult AssociateHelpInstance(TvHelpInstance instance, TvWindow window) {
  if (!Engine::Get().Inspect(window))
    return TV_ERROR_INVALID_HANDLE;
  return Engine::Get().Help().Associate(instance, window);
}

TvResult DestroyHelpInstance(TvHelpInstance instance) {
  return Engine::Get().Help().Destroy(instance);
}

}  // extern "C"
