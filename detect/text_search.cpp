/*
** The search for a key in the text of a whole file read into one buffer.
**
** The mode data file may be large, and its reader searches it once from end to end for
** its key. strstr gives the answer wanted, but how fast it gives it depends on the C
** library: the 32-bit one searches byte by byte and was the bottleneck of the whole read
** there. This search is the same everywhere: sixteen positions at a time it keeps only
** those that hold the key's first byte and, key length - 1 bytes on, its last byte, and
** compares the key only at those. Since the reader knows where its text's zero byte
** stands (right after the bytes read), the blocks can be taken as long as they lie before
** it; the same pass notices a zero byte inside the file, which ends the text earlier.
**
** SSE2 is part of every 64-bit x86 processor; the 32-bit build asks the processor, and on
** one without it (or on another architecture) the search is the C library's strstr.
*/
#include "detect/text_search.h"

#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define TEXT_SEARCH_SSE2 1
#endif

/*
** The positions from p that the blocks did not cover, one at a time. A key cannot begin
** later than keyLength bytes before end, where the text's zero byte stands.
*/
static const char* FindKeyBytewise(const char* p, const char* end, const char* key,
                                   size_t keyLength) {
  for (; (size_t)(end - p) >= keyLength; p++) {
    if (*p == '\0') {
      return NULL; /* a zero byte in the file ends the text */
    }
    if (*p == key[0] && memcmp(p, key, keyLength) == 0) {
      return p;
    }
  }
  return NULL;
}

#ifdef TEXT_SEARCH_SSE2

#define BLOCK_SIZE 32 /* positions looked at per round: two 16-byte vectors */

/* The lowest set bit's index; mask is not 0. */
static unsigned LowestBit(uint32_t mask) {
  return (unsigned)__builtin_ctz(mask);
}

__attribute__((target("sse2"))) static const char* FindKeySse2(const char* p, const char* end,
                                                               const char* key, size_t keyLength) {
  const __m128i first = _mm_set1_epi8(key[0]);
  const __m128i last = _mm_set1_epi8(key[keyLength - 1]);
  const __m128i zero = _mm_setzero_si128();
  const size_t lastOffset = keyLength - 1;

  /* A round reads p[0 .. 31] and p[lastOffset .. lastOffset + 31]: both lie before end. */
  while ((size_t)(end - p) >= BLOCK_SIZE + lastOffset) {
    const __m128i head0 = _mm_loadu_si128((const __m128i*)p);
    const __m128i head1 = _mm_loadu_si128((const __m128i*)(p + 16));
    const __m128i tail0 = _mm_loadu_si128((const __m128i*)(p + lastOffset));
    const __m128i tail1 = _mm_loadu_si128((const __m128i*)(p + lastOffset + 16));
    const __m128i hit0 = _mm_and_si128(_mm_cmpeq_epi8(head0, first), _mm_cmpeq_epi8(tail0, last));
    const __m128i hit1 = _mm_and_si128(_mm_cmpeq_epi8(head1, first), _mm_cmpeq_epi8(tail1, last));
    const __m128i zero0 = _mm_cmpeq_epi8(head0, zero);
    const __m128i zero1 = _mm_cmpeq_epi8(head1, zero);

    /* Nearly every round of a long text ends here: no candidate and no zero byte. */
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(hit0, hit1), _mm_or_si128(zero0, zero1))) ==
        0) {
      p += BLOCK_SIZE;
      continue;
    }

    uint32_t hits = (uint32_t)_mm_movemask_epi8(hit0) | (uint32_t)_mm_movemask_epi8(hit1) << 16;
    const uint32_t zeros = (uint32_t)_mm_movemask_epi8(zero0) | (uint32_t)_mm_movemask_epi8(zero1)
                                                                    << 16;
    if (zeros != 0) {
      /* Only candidates before the text's end count. One that runs into the zero byte
      ** fails the comparison below, the key holding no zero byte. */
      hits &= (zeros & (0u - zeros)) - 1;
    }
    /* Candidates in order, so the first occurrence is the one found. */
    while (hits != 0) {
      const char* candidate = p + LowestBit(hits);
      if (memcmp(candidate, key, keyLength) == 0) {
        return candidate;
      }
      hits &= hits - 1;
    }
    if (zeros != 0) {
      return NULL;
    }
    p += BLOCK_SIZE;
  }
  return FindKeyBytewise(p, end, key, keyLength);
}

#endif

const char* FindKeyInText(const char* from, const char* end, const char* key, size_t keyLength) {
#ifdef TEXT_SEARCH_SSE2
#ifndef __SSE2__
  if (!__builtin_cpu_supports("sse2")) {
    return strstr(from, key);
  }
#endif
  return FindKeySse2(from, end, key, keyLength);
#else
  (void)end;
  (void)keyLength;
  return strstr(from, key);
#endif
}
