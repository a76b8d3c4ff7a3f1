// TESTMOD.DLL: a module with an ordinal table for the LoadModule tests, and a thread that
// lingers in the module's code for the FreeModule tests.
#include <stdint.h>
#include <unistd.h>

#include "platform/module_format.h"
#include "platform/os_services.h"

extern "C" {

__attribute__((visibility("default"))) uint32_t TestModuleFirst(void) {
  return 101;
}
__attribute__((visibility("default"))) uint32_t TestModuleSecond(void) {
  return 102;
}

// A thread of the module's own: it waits until a byte can be read from the pipe fd, then
// leaves through ExitThread, as the detection thread does after its last post.
static void LingeringThread(void* fd) {
  char byte;
  while (read((int)(intptr_t)fd, &byte, 1) < 0) {
  }
  ExitThread();
}

__attribute__((visibility("default"))) uint32_t TestModuleStartLingeringThread(int fd) {
  TvThreadId id = 0;
  return CreateThread(&id, LingeringThread, (void*)(intptr_t)fd, 8192);
}

// Ordinal 1 and 2; ordinal 3 names an export that does not exist.
extern __attribute__((visibility("default"))) const TvOrdinalEntry TvModuleOrdinals[] = {
    {1, "TestModuleFirst"}, {2, "TestModuleSecond"}, {3, "TestModuleMissing"}, {0, nullptr}};
}
