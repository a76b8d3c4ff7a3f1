/*
** The buffer into which the mode data reader reads a whole file.
**
** A buffer is taken from the heap and given back after every read. For a large file the
** C library maps a block of fresh pages for it, and every page is faulted in and zeroed
** again by the read that fills it; the 64-bit C library soon learns to keep blocks of
** up to 32 MiB in its heap instead, but the 32-bit one maps afresh every block above
** 512 KiB, which made repeated reads of a large file there several times slower. So the
** last large block given back is kept, one at most, for the next read that it is big
** enough for; a read that needs more releases it before it takes a bigger one, so that
** two large blocks are never held at once. Blocks beyond 32 MiB, like the 64-bit C
** library's, are released at once: the memory of a file that large is not held on to.
** The block kept is released when the module is unloaded.
**
** Most of the time of one read of a large file into a fresh block goes into the faults of
** its pages, one per 4 KiB, each zeroed before the read fills it. The system is told that
** a block of several MiB is to be backed by large pages (2 MiB) where it can be, so that it
** faults 512 times less often; where the system has none to give, nothing changes. A
** block too small for that but large enough to be mapped (512 KiB to 4 MiB) has its pages
** faulted in by one call instead, which costs less than a fault per page.
**
** The block's size is kept in front of it. The one block kept is handed over by atomic
** exchanges, so two threads reading at once each get a block of their own.
*/
#include "detect/read_buffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

#define KEEP_AT_LEAST ((size_t)512 * 1024)          /* smaller blocks: the heap's own business */
#define KEEP_AT_MOST ((size_t)32 * 1024 * 1024 + 1) /* a 32 MiB file and its zero byte */

#define LARGE_PAGE ((uintptr_t)2 * 1024 * 1024)
#define ADVISE_AT_LEAST (2 * LARGE_PAGE) /* below this hardly a large page fits inside */

/* In front of every block: its usable size. 16 bytes keep the block's alignment. */
typedef union BlockHeader {
  size_t size;
  char align[16];
} BlockHeader;

static BlockHeader* KeptBlock; /* process-local: a heap pointer means nothing elsewhere */

static BlockHeader* HeaderOf(char* buffer) {
  return (BlockHeader*)buffer - 1;
}

char* TakeReadBuffer(size_t size) {
  BlockHeader* kept = __atomic_exchange_n(&KeptBlock, (BlockHeader*)NULL, __ATOMIC_ACQ_REL);
  if (kept != NULL) {
    if (kept->size >= size) {
      return (char*)(kept + 1);
    }
    free(kept); /* too small: not held beside the bigger one */
  }
  if (size > SIZE_MAX - sizeof(BlockHeader)) {
    return NULL;
  }
  BlockHeader* block = (BlockHeader*)malloc(sizeof(BlockHeader) + size);
  if (block == NULL) {
    return NULL;
  }
  block->size = size;
  char* buffer = (char*)(block + 1);
#ifdef MADV_POPULATE_WRITE
  if (size >= KEEP_AT_LEAST && size < ADVISE_AT_LEAST) {
    uintptr_t first = ((uintptr_t)buffer + 4095) & ~(uintptr_t)4095;
    uintptr_t last = ((uintptr_t)buffer + size) & ~(uintptr_t)4095;
    if (last > first) {
      (void)madvise((void*)first, last - first, MADV_POPULATE_WRITE);
    }
  }
#endif
#ifdef MADV_HUGEPAGE
  if (size >= ADVISE_AT_LEAST) {
    /* The large pages that lie wholly inside the block; a refusal is no failure. */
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
  if (buffer == NULL) {
    return;
  }
  BlockHeader* block = HeaderOf(buffer);
  if (block->size < KEEP_AT_LEAST || block->size > KEEP_AT_MOST) {
    free(block);
    return;
  }
  free(__atomic_exchange_n(&KeptBlock, block, __ATOMIC_ACQ_REL));
}

/* The module goes: the block kept goes with it. */
__attribute__((destructor)) static void ReleaseKeptBlock(void) {
  free(__atomic_exchange_n(&KeptBlock, (BlockHeader*)NULL, __ATOMIC_ACQ_REL));
}
