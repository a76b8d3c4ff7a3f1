/*
** The buffer into which the mode data reader reads a whole file.
*/
#ifndef KELMARIS_READ_BUFFER_H
#define KELMARIS_READ_BUFFER_H

#include <stddef.h>

/* A heap block of size bytes for one read, or NULL when none is to be had. */
char* TakeReadBuffer(size_t size);

/* Gives the block back to the heap before the read's call returns (NULL is allowed). */
void ReleaseReadBuffer(char* buffer);

#endif
