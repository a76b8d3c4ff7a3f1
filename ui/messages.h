/*
** The module's error box and its installation log writer.
*/
#ifndef KELMARIS_MESSAGES_H
#define KELMARIS_MESSAGES_H

#include <stdint.h>

#include "platform/window_services.h"

/* Sounds the error alarm, shows the system-modal error box with string stringId of the
** module's string table over owner, and logs the text once the box is dismissed. */
void ShowErrorMessage(uint32_t stringId, TvWindow owner);

/* Writes a time-stamped entry to the host's log: two calls of its LogText callback, the
** stamp and then the text. Without a callback nothing is written. */
void WriteLogLine(const char* text);

#endif
