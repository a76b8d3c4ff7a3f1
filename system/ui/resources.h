// Reading a loaded module's compiled resources: dialog templates, strings, help tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "system/ui/resource_format.h"

namespace talven::ui {

struct ControlTemplate {
  res::ControlKind kind;
  uint16_t id;
  uint32_t style;
  int16_t x, y, width, height;  // dialog units
  std::string text;
};

struct DialogTemplate {
  uint16_t codePage;
  uint16_t id;
  uint16_t focusId;
  uint32_t frameFlags;
  uint32_t style;
  int16_t x, y, width, height;  // dialog units
  std::string title;
  std::vector<ControlTemplate> controls;
};

struct HelpTableRow {
  uint16_t windowId;
  uint32_t subtableRef;  // 0xFFFF0000 | subtable id
  uint16_t panelId;
};

struct HelpSubtable {
  uint16_t itemSize;
  std::vector<std::vector<uint16_t>> items;
};

std::optional<std::span<const uint8_t>> FindModuleResource(TvModule module, res::Type type,
                                                           uint16_t id);

// Nothing when the module lacks the template or it is damaged.
std::optional<DialogTemplate> LoadDialogTemplate(TvModule module, uint16_t id);
// The string, or nothing when its bundle is missing or damaged.
std::optional<std::string> LoadStringResource(TvModule module, uint32_t id);
std::optional<std::vector<HelpTableRow>> LoadHelpTable(TvModule module, uint16_t id);
std::optional<HelpSubtable> LoadHelpSubtable(TvModule module, uint16_t id);

}  // namespace talven::ui
