/*
** A host that leaves a callback none, where the entry point needs it, gets KELMARIS_FAILED
** and a log line naming it, instead of a call through a null pointer. LogText alone may be
** none; it is copied into the process state before any check, so the line reaches the
** host's log whenever there is one.
*/
#include "host/host_params.h"

#include <stdio.h>

#include "ui/messages.h"

uint32_t HostCallbackMissing(uint32_t present, const char* name) {
  char line[128];

  if (present != 0)
    return 0;
  snprintf(line, sizeof(line), "ERROR: HostParams has no %s callback", name);
  WriteLogLine(line);
  return 1;
}
