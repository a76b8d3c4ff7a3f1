/*
** The scans of the text of a whole file read into one buffer: the search for a key, and
** the copy of a mode text.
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
** The copy of a mode text looks at sixteen characters at a time in the same way, for the
** two that end it: a mode text is a dozen characters, one after each key, and copying it
** one character at a time, each tested against three others, was the larger part of the
** reader's time for an ordinary file.
**
** SSE2 is part of every 64-bit x86 processor; the 32-bit build asks the processor, and on
** one without it (or on another architecture) the search is the C library's strstr and
** the copy goes one character at a time. The search asks on every call, which is once
** per long stretch of text; the copy, called once per entry, is chosen once, when the
** module is loaded.
*/
#include "detect/text_search.h"

#include <stdint.h>
#include <string.h>

#include "modes/mode_table.h"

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

/* CopyModeText one character at a time, on from the length already copied. */
static size_t CopyBytewiseFrom(char* text, const char* from, size_t length, char noted,
                               int* holdsNoted) {
  int holds = 0;
  while (length < MODE_TEXT_SIZE - 1) {
    char character = from[length];
    if (character == '\0' || character == '.') {
      break;
    }
    holds |= character == noted;
    text[length] = character;
    length++;
  }
  text[length] = '\0';
  *holdsNoted |= holds;
  return length;
}

#if !defined(TEXT_SEARCH_SSE2) || !defined(__SSE2__)
static size_t CopyModeTextBytewise(char* text, const char* from, const char* end, char noted,
                                   int* holdsNoted) {
  (void)end;
  *holdsNoted = 0;
  return CopyBytewiseFrom(text, from, 0, noted, holdsNoted);
}
#endif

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

#define CHUNK 16 /* characters of a mode text looked at and copied at once */

/*
** Sixteen characters at a time while sixteen can be loaded before end (the last chunk of a
** modeText lies inside it too: 48 + 16 = MODE_TEXT_SIZE). Each chunk is stored whole: the
** characters it takes, and behind them the bytes that stood in text there, loaded and put
** back, so that nothing after the text changes. Near the end of the buffer the rest goes
** one character at a time.
*/
__attribute__((target("sse2"))) static size_t CopyModeTextSse2(char* text, const char* from,
                                                               const char* end, char noted,
                                                               int* holdsNoted) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i note = _mm_set1_epi8(noted);
  const __m128i indexes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint32_t notedAt = 0;
  size_t length = 0;

  while ((size_t)(end - (from + length)) >= CHUNK - 1) {
    const __m128i chunk = _mm_loadu_si128((const __m128i*)(from + length));
    const uint32_t stops = (uint32_t)_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, zero), _mm_cmpeq_epi8(chunk, dot)));
    size_t take = stops != 0 ? LowestBit(stops) : CHUNK;
    if (take > MODE_TEXT_SIZE - 1 - length) {
      take = MODE_TEXT_SIZE - 1 - length;
    }
    /* Positions below take get the chunk's characters, the others keep theirs. */
    const __m128i taken = _mm_cmplt_epi8(indexes, _mm_set1_epi8((char)take));
    const __m128i before = _mm_loadu_si128((const __m128i*)(text + length));
    _mm_storeu_si128((__m128i*)(text + length),
                     _mm_or_si128(_mm_and_si128(taken, chunk), _mm_andnot_si128(taken, before)));
    notedAt |= (uint32_t)_mm_movemask_epi8(_mm_and_si128(taken, _mm_cmpeq_epi8(chunk, note)));
    length += take;
    if (take < CHUNK) {
      text[length] = '\0'; /* a stop, or the most a modeText holds */
      *holdsNoted = notedAt != 0;
      return length;
    }
  }
  *holdsNoted = notedAt != 0;
  return CopyBytewiseFrom(text, from, length, noted, holdsNoted);
}

#endif

#if defined(TEXT_SEARCH_SSE2) && !defined(__SSE2__)
/* Run once, when the module is loaded: the copy for this processor. (C linkage: the
** name that ifunc gives below is the plain one.) */
typedef size_t ModeTextCopy(char*, const char*, const char*, char, int*);
extern "C" {
static ModeTextCopy* ChooseModeTextCopy(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") ? CopyModeTextSse2 : CopyModeTextBytewise;
}
}

size_t CopyModeText(char* text, const char* from, const char* end, char noted, int* holdsNoted)
    __attribute__((ifunc("ChooseModeTextCopy")));
#else
size_t CopyModeText(char* text, const char* from, const char* end, char noted, int* holdsNoted) {
#ifdef TEXT_SEARCH_SSE2
  return CopyModeTextSse2(text, from, end, noted, holdsNoted);
#else
  return CopyModeTextBytewise(text, from, end, noted, holdsNoted);
#endif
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
