/*
** The search for a key in the text of a whole file read into one buffer.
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

#endif
