// The resource script language (docs/resources.md):
//
//   codepage 850
//   dialog ID "TITLE" at X Y size W H      ... end
//     frame FLAG...  style FLAG...  focus ID|none
//     KIND ID|none "TEXT" at X Y size W H FLAG...
//   stringtable                              ... end
//     ID "TEXT"
//   helptable ID                             ... end
//     WINDOW SUBTABLE PANEL
//   helpsubtable ID itemsize N               ... end
//     WORD...                                (N words per item)
#pragma once

#include <string_view>

#include "tools/rc/lexer.h"
#include "tools/rc/model.h"

namespace talven::rc {

// Parses and checks a whole script; throws ScriptError for the first fault.
Script ParseScript(std::string_view text);

}  // namespace talven::rc
