/*
** The buffer into which the mode data reader reads a whole file.
*/
#ifndef KELMARIS_READ_BUFFER_H
#define KELMARIS_READ_BUFFER_H

#include <stddef.h>

/* A heap block of at least size bytes, or NULL when none is to be had. */
char* TakeReadBuffer(size_t size);

/* Gives back a block from TakeReadBuffer (NULL is allowed). */
void ReleaseReadBuffer(char* buffer);

#endif
