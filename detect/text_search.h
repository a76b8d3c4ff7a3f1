/*
** The scans of the text of a whole file read into one buffer: the search for a key, and
** the copy of a mode text.
*/
#ifndef KELMARIS_TEXT_SEARCH_H
#define KELMARIS_TEXT_SEARCH_H

#include <stddef.h>

/* The first occurrence of key (a zero-terminated text of keyLength bytes, 1 or more) that
** begins at or after from in a zero-terminated text, or NULL when there is none: the
** answer of strstr(from, key). end is a zero byte at or after from (the one put after the
** bytes read); the text ends at the first zero byte, which may come before end. Nothing
** at or after end is read. */
const char* FindKeyInText(const char* from, const char* end, const char* key, size_t keyLength);

/* Copies the text at from into the MODE_TEXT_SIZE bytes of text: everything up to (not
** including) the first '.' or zero byte, at most MODE_TEXT_SIZE - 1 characters, then a zero
** byte; nothing in text after that zero byte changes. Returns the text's length and sets
** *holdsNoted to 1 when it holds the character noted, else to 0. end is a zero byte at or
** after from, as for FindKeyInText; nothing after it is read. */
size_t CopyModeText(char* text, const char* from, const char* end, char noted, int* holdsNoted);

#endif
