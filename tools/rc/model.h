// What a resource script describes, after parsing and before it becomes bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "system/ui/resource_format.h"

namespace talven::rc {

// One control statement of a dialog block. An id of kNoId means it has none, and several controls
// may share it.
struct ControlDef {
  int line = 0;
  res::ControlKind kind = res::ControlKind::Static;
  uint16_t id = res::kNoId;
  std::string text;  // code page 850
  int16_t x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
};

struct DialogDef {
  int line = 0;
  uint16_t id = 0;
  uint16_t codePage = 850;
  std::string title;  // code page 850
  int16_t x = 0, y = 0, width = 0, height = 0;
  uint32_t frameFlags = 0;
  uint32_t style = 0;
  // kNoId if the script names no control; otherwise the parser makes sure the dialog has it.
  uint16_t focusId = res::kNoId;
  std::vector<ControlDef> controls;
};

struct StringDef {
  int line = 0;
  uint16_t codePage = 850;
  std::string text;  // code page 850
};

struct HelpRow {
  int line = 0;
  uint16_t windowId = 0;
  uint16_t subtableId = 0;
  uint16_t panelId = 0;
};

struct HelpTableDef {
  int line = 0;
  uint16_t id = 0;
  std::vector<HelpRow> rows;
};

// Each item holds exactly itemSize words, the first of them not 0.
struct HelpSubtableDef {
  int line = 0;
  uint16_t id = 0;
  uint16_t itemSize = 2;
  std::vector<std::vector<uint16_t>> items;
};

// The parser's result and the input for BuildResources.
struct Script {
  std::vector<DialogDef> dialogs;
  // Being sorted by id, the map lets the parser find the first string of a bundle with
  // lower_bound, and it exposes an id given twice.
  std::map<uint16_t, StringDef> strings;  // by string id
  std::vector<HelpTableDef> helpTables;
  std::vector<HelpSubtableDef> helpSubtables;
};

}  // namespace talven::rc
