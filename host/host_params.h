/*
** The host's callbacks, checked where the module is about to call one.
*/
#ifndef KELMARIS_HOST_PARAMS_H
#define KELMARIS_HOST_PARAMS_H

#include <stdint.h>

/* 1 when the callback named name is none (present is 0): then the log has a line that
** says so (if the host gave a LogText) and the caller ends the entry point with
** KELMARIS_FAILED instead of calling it. 0 when it is there. */
uint32_t HostCallbackMissing(uint32_t present, const char* name);

#endif
