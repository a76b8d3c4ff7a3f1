#include "system/ui/help_manager.h"

#include <cstddef>
#include <cstdio>

namespace talven::ui {

namespace {

// The whole help library file, read through the machine's file services (so DOS paths,
// drives without a medium and hard-error pop-ups behave as for every other file).
std::optional<std::string> ReadLibraryFile(const char* path, TvResult& rc) {
  TvFile file = 0;
  rc = OpenFile(path, TV_OPEN_READ_EXISTING, &file);
  if (rc != TV_NO_ERROR)
    return std::nullopt;
  uint32_t size = 0;
  std::string text;
  rc = QueryFileSize(file, &size);
  if (rc == TV_NO_ERROR) {
    text.resize(size);
    uint32_t actual = 0;
    if (size)
      rc = ReadFile(file, text.data(), size, &actual);
    if (rc == TV_NO_ERROR && actual != size)
      rc = TV_ERROR_BAD_FORMAT;
  }
  CloseFile(file);
  if (rc != TV_NO_ERROR)
    return std::nullopt;
  return text;
}

}  // namespace

TvHelpInstance HelpManager::Create(TvAnchor anchor, HelpInitRecord* record) {
  // The record must at least hold its size and return code to be answered at all.
  if (!record || record->size < offsetof(HelpInitRecord, returnCode) + sizeof(uint32_t)) {
    return 0;
  }
  const auto refuse = [&](TvResult rc) -> TvHelpInstance {
    record->returnCode = rc;
    return 0;
  };
  if (record->size < sizeof(HelpInitRecord))
    return refuse(TV_ERROR_INVALID_PARAMETER);

  Instance instance;
  instance.anchor = anchor;
  if (record->windowTitle)
    instance.windowTitle = record->windowTitle;

  // The help table, named in resource-id form, from the named module (0: the host).
  if ((record->helpTable & 0xFFFF0000u) != res::kResourceIdForm) {
    return refuse(TV_ERROR_INVALID_PARAMETER);
  }
  const auto rows =
      LoadHelpTable(record->helpTableModule, static_cast<uint16_t>(record->helpTable & 0xFFFF));
  if (!rows)
    return refuse(TV_ERROR_FILE_NOT_FOUND);
  instance.rows = *rows;
  for (const HelpTableRow& row : instance.rows) {
    const uint16_t id = static_cast<uint16_t>(row.subtableRef & 0xFFFF);
    if (instance.subtables.contains(id))
      continue;
    // A row whose subtable is missing still gives its extended help panel.
    if (auto sub = LoadHelpSubtable(record->helpTableModule, id)) {
      instance.subtables.emplace(id, std::move(*sub));
    }
  }

  // The library must be there and readable now, not at the first help request.
  if (!record->library || !*record->library)
    return refuse(TV_ERROR_FILE_NOT_FOUND);
  TvResult rc = TV_NO_ERROR;
  const std::optional<std::string> text = ReadLibraryFile(record->library, rc);
  if (!text)
    return refuse(rc);
  std::string why;
  std::optional<HelpLibrary> library = ParseHelpLibrary(*text, why);
  if (!library) {
    std::fprintf(stderr, "talven: help library %s: %s\n", record->library, why.c_str());
    return refuse(TV_ERROR_BAD_FORMAT);
  }
  instance.library = std::move(*library);

  std::lock_guard lock(mutex_);
  const TvHelpInstance handle = next_++;
  instances_.emplace(handle, std::move(instance));
  record->returnCode = TV_NO_ERROR;
  return handle;
}

TvResult HelpManager::Destroy(TvHelpInstance instance) {
  std::lock_guard lock(mutex_);
  if (instances_.erase(instance) == 0)
    return TV_ERROR_INVALID_HANDLE;
  std::erase_if(associations_, [&](const auto& a) { return a.second == instance; });
  return TV_NO_ERROR;
}

TvResult HelpManager::Associate(TvHelpInstance instance, TvWindow window) {
  std::lock_guard lock(mutex_);
  if (instance == 0) {
    associations_.erase(window);
    return TV_NO_ERROR;
  }
  if (!instances_.contains(instance))
    return TV_ERROR_INVALID_HANDLE;
  associations_[window] = instance;
  return TV_NO_ERROR;
}

void HelpManager::ForgetWindow(TvWindow window) {
  std::lock_guard lock(mutex_);
  associations_.erase(window);
}

TvHelpInstance HelpManager::AssociatedWith(TvWindow window) const {
  std::lock_guard lock(mutex_);
  const auto it = associations_.find(window);
  return it == associations_.end() ? 0 : it->second;
}

TvHelpInstance HelpManager::Newest() const {
  std::lock_guard lock(mutex_);
  return instances_.empty() ? 0 : instances_.rbegin()->first;
}

std::optional<HelpView> HelpManager::Lookup(TvHelpInstance handle, uint32_t windowId,
                                            std::optional<uint16_t> focusId) const {
  std::lock_guard lock(mutex_);
  const auto it = instances_.find(handle);
  if (it == instances_.end())
    return std::nullopt;
  const Instance& instance = it->second;
  HelpView view;
  view.windowId = windowId;
  view.windowTitle = instance.windowTitle;
  // The first row for the window wins (316 stands twice in the module's table).
  for (const HelpTableRow& row : instance.rows) {
    if (row.windowId != windowId)
      continue;
    view.panel = row.panelId;
    const auto sub = instance.subtables.find(static_cast<uint16_t>(row.subtableRef & 0xFFFF));
    if (focusId && sub != instance.subtables.end() && sub->second.itemSize >= 2) {
      for (const std::vector<uint16_t>& item : sub->second.items) {
        if (item[0] == *focusId) {
          view.panel = item[1];
          break;
        }
      }
    }
    break;
  }
  if (view.panel) {
    if (const auto p = instance.library.panels.find(*view.panel);
        p != instance.library.panels.end()) {
      view.panelInLibrary = true;
      view.panelTitle = p->second.title;
      view.panelText = p->second.text;
    }
  }
  return view;
}

}  // namespace talven::ui
