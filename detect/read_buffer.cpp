/*
** The buffer into which the mode data reader reads a whole file.
**
** Each read takes a block of its own from the heap and gives it back before the reader
** returns: nothing is kept from one call to the next.
**
** Most of the time of one read of a large file into a fresh block goes into the faults of
** its pages, one per 4 KiB, each zeroed before the read fills it. The system is told that
** a block of several MiB is to be backed by large pages (2 MiB) where it can be, so that it
** faults 512 times less often; where the system has none to give, nothing changes. A
** block too small for that but large enough to be mapped on its own (512 KiB to 4 MiB)
** has its pages faulted in by one call instead, which costs less than a fault per page.
** Both are advice about the call's own block: a refusal is no failure.
*/
#include "detect/read_buffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

#define POPULATE_AT_LEAST ((size_t)512 * 1024) /* smaller blocks: the heap's own pages */

#define LARGE_PAGE ((uintptr_t)2 * 1024 * 1024)
#define ADVISE_AT_LEAST (2 * LARGE_PAGE) /* below this hardly a large page fits inside */

char* TakeReadBuffer(size_t size) {
  char* buffer = (char*)malloc(size);
  if (buffer == NULL) {
    return NULL;
  }
#ifdef MADV_POPULATE_WRITE
  if (size >= POPULATE_AT_LEAST && size < ADVISE_AT_LEAST) {
    uintptr_t first = ((uintptr_t)buffer + 4095) & ~(uintptr_t)4095;
    uintptr_t last = ((uintptr_t)buffer + size) & ~(uintptr_t)4095;
    if (last > first) {
      (void)madvise((void*)first, last - first, MADV_POPULATE_WRITE);
    }
  }
#endif
#ifdef MADV_HUGEPAGE
  if (size >= ADVISE_AT_LEAST) {
    /* The large pages that lie wholly inside the block. */
    uintptr_t first = ((uintptr_t)buffer + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t last = ((uintptr_t)buffer + size) & ~(LARGE_PAGE - 1);
    if (last > first) {
      (void)madvise((void*)first, last - first, MADV_HUGEPAGE);
    }
  }
#endif
  return buffer;
}

void ReleaseReadBuffer(char* buffer) {
  free(buffer);
}
