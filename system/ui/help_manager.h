// The help manager: help instances made from a help table (in a module's resources) and a
// help library (a file on a machine drive), associated with windows.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_services.h"
#include "system/ui/frontend_interface.h"
#include "system/ui/help_library.h"
#include "system/ui/resources.h"

namespace talven::ui {

class HelpManager {
 public:
  // CreateHelpInstance: 0 and a nonzero record->returnCode when the record is bad, the
  // help table cannot be found, or the library is missing or unreadable.
  TvHelpInstance Create(TvAnchor anchor, HelpInitRecord* record);
  TvResult Destroy(TvHelpInstance instance);
  // Instance 0 removes the window's association.
  TvResult Associate(TvHelpInstance instance, TvWindow window);
  void ForgetWindow(TvWindow window);

  // The live instance associated with window, 0 if none.
  TvHelpInstance AssociatedWith(TvWindow window) const;
  // The most recently created live instance, 0 if none.
  TvHelpInstance Newest() const;

  // What instance shows for window id windowId, the keyboard focus being on control
  // focusId (if any): the subtable's panel for that control, else the extended help panel
  // of the first row for windowId. Nothing when the instance is gone.
  std::optional<HelpView> Lookup(TvHelpInstance instance, uint32_t windowId,
                                 std::optional<uint16_t> focusId) const;

 private:
  struct Instance {
    TvAnchor anchor = 0;
    std::string windowTitle;  // copied: the caller's buffer may not outlive the call
    std::vector<HelpTableRow> rows;
    std::map<uint16_t, HelpSubtable> subtables;
    HelpLibrary library;
  };

  mutable std::mutex mutex_;
  std::map<TvHelpInstance, Instance> instances_;
  std::map<TvWindow, TvHelpInstance> associations_;
  TvHelpInstance next_ = 1;
};

}  // namespace talven::ui
