// TESTMOD.DLL: a module with an ordinal table for the LoadModule tests.
#include <stdint.h>

#include "platform/module_format.h"

extern "C" {

__attribute__((visibility("default"))) uint32_t TestModuleFirst(void) {
  return 101;
}
__attribute__((visibility("default"))) uint32_t TestModuleSecond(void) {
  return 102;
}

// Ordinal 1 and 2; ordinal 3 names an export that does not exist.
extern __attribute__((visibility("default"))) const TvOrdinalEntry TvModuleOrdinals[] = {
    {1, "TestModuleFirst"}, {2, "TestModuleSecond"}, {3, "TestModuleMissing"}, {0, nullptr}};
}
