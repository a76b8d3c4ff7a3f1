/*
** The string table compiled into the module's own image, read without a module handle.
*/
#ifndef KELMARIS_OWN_STRINGS_H
#define KELMARIS_OWN_STRINGS_H

#include <stdint.h>

/* Copies string id of the module's own string table into buffer (bufferLength bytes,
** cut to fit and always terminated, as LoadString does) and returns its length; 0 when
** the table has no text for the id. *inTable is 1 when the table holds the id, also with
** an empty text (ids 12 to 15), and 0 when it has no such id. */
uint32_t LoadOwnString(uint32_t id, uint32_t bufferLength, char* buffer, uint32_t* inTable);

#endif
