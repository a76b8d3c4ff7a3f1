// Turns a parsed script into the binary resources (system/ui/resource_format.h), and the
// binary resources into a C or C++ source that a module or program links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rc/model.h"

namespace talven::rc {

std::vector<uint8_t> BuildResources(const Script& script);

enum class Language { C, Cpp };

// A C or C++ source defining TvModuleResources and TvModuleResourcesSize, visible outside
// the module or program that links it. source names the script in the header comment.
std::string EmitSource(const std::vector<uint8_t>& blob, std::string_view source,
                       Language language);

}  // namespace talven::rc
