// Turns a parsed script into the binary resources (system/ui/resource_format.h), and the
// binary resources into a C++ source that a module or program links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rc/model.h"

namespace talven::rc {

std::vector<uint8_t> BuildResources(const Script& script);

// A C++ source defining TvModuleResources and TvModuleResourcesSize, visible outside the
// module or program that links it. source names the script in the header comment.
std::string EmitCpp(const std::vector<uint8_t>& blob, std::string_view source);

}  // namespace talven::rc
