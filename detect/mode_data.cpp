/*
** The mode data file reader.
**
** The file is read in one piece into one heap buffer and scanned in place; nothing is
** copied out of it but the mode texts. The reader does not work by lines: every
** occurrence of the key "Graphics Mode" starts an entry, the first ':' after the key
** ends it, blanks after the ':' are skipped, and the mode text runs up to the next '.'
** (or the end of the text). The next key is looked for from the first character of the
** mode text just taken, so a key inside a mode text whose '.' is missing still counts.
**
** The text is the file's bytes up to the first zero byte, with a zero byte put after the
** last byte read: a zero byte inside the file ends the text, as it ends any text.
**
** Inputs beyond the table's limits:
**   - a mode text longer than 63 characters keeps its first 63 (its three numbers come
**     first in any sensible text), followed by the zero byte;
**   - the table holds MODE_TABLE_RECORDS records: entries after the 128th are not read;
**   - a key that no ':' follows anywhere in the rest of the text starts no entry, and the
**     scan ends there, since no later key could have a ':' either.
**
** The key is searched for by FindKeyInText, which scans many bytes at a time with the same
** speed in every build: the file may be large, and it is searched once from end to end.
** Between the entries of an ordinary file the next key is a line end away, and the few
** positions up to it are looked at first, one at a time (FindNextKey).
** A ':' not right after the key is found by the C library's strchr; a mode text is copied
** by CopyModeText, in the pass that finds its end, many characters at a time.
**
** The buffer comes from TakeReadBuffer and goes back to ReleaseReadBuffer before the call
** returns: each call reads into a buffer of its own, and nothing outlives it.
*/
#include "detect/mode_data.h"

#include <stdio.h>
#include <string.h>

#include "detect/read_buffer.h"
#include "detect/text_search.h"
#include "host/boot_drive.h"
#include "host/module_state.h"
#include "ui/messages.h"

static const char ModeKey[] = "Graphics Mode"; /* exact, case-sensitive */
#define MODE_KEY_LENGTH (sizeof(ModeKey) - 1)

/*
** The next key at or after from. In a mode data file the next key stands a line end after
** where the search starts, so the first few positions are looked at here one at a time
** (the compare with the constant key is inlined) before the search of the whole rest is
** called: that search's set-up costs more than this short way does.
*/
#define NEAR_POSITIONS 8

static const char* FindNextKey(const char* from, const char* end) {
  for (int index = 0; index < NEAR_POSITIONS && (size_t)(end - from) >= MODE_KEY_LENGTH;
       index++, from++) {
    if (*from == '\0') {
      return NULL; /* a zero byte in the file ends the text */
    }
    if (*from == ModeKey[0] && memcmp(from, ModeKey, MODE_KEY_LENGTH) == 0) {
      return from;
    }
  }
  return FindKeyInText(from, end, ModeKey, MODE_KEY_LENGTH);
}

/* "SVGADATA.PMI error:rc=N": 111 for a file larger than the reader takes (4 GiB), 8 for one
** whose buffer the heap cannot give, or the code of a size query that failed. */
static void LogModeDataNotRead(uint32_t code) {
  char line[40];
  snprintf(line, sizeof(line), "SVGADATA.PMI error:rc=%ld", (long)(int32_t)code);
  WriteLogLine(line);
}

uint32_t ReadModeDataFile(ModeRecord* table, uint32_t* count) {
  /* 1. The boot drive's letter over the first character of the path. */
  char* path = State->Literals.ModeDataPath;
  path[0] = BootDriveLetter();

  /* 2. Read only, other openers not denied, never created. */
  TvFile file = 0;
  if (OpenFile(path, TV_OPEN_READ_EXISTING, &file) != TV_NO_ERROR) {
    return 1;
  }

  /* 3. */
  uint32_t result = ParseModeData(table, file, count);
  CloseFile(file);
  return result != 0 ? 1 : 0;
}

uint32_t ParseModeData(ModeRecord* table, TvFile file, uint32_t* count) {
  /* 1. */
  *count = 0;

  /* 2. Size plus 1 must fit 32 bits. A file the reader cannot take is logged: the box that
  ** follows says only that the hardware has no SVGA support. */
  uint32_t size = 0;
  uint32_t rc = QueryFileSize(file, &size);
  if (rc != TV_NO_ERROR || size == 0xFFFFFFFFu) {
    LogModeDataNotRead(rc != TV_NO_ERROR ? rc : (uint32_t)TV_ERROR_BUFFER_OVERFLOW);
    return 1;
  }

  /* 3. */
  char* buffer = TakeReadBuffer((size_t)size + 1);
  if (buffer == NULL) {
    LogModeDataNotRead(TV_ERROR_NOT_ENOUGH_MEMORY);
    return 1;
  }

  /* 4. One read from the start; a failed or short read leaves a shorter text. A count
  ** beyond what was asked for is not believed. */
  uint32_t actual = 0;
  (void)ReadFile(file, buffer, size, &actual);
  if (actual > size) {
    actual = size;
  }
  buffer[actual] = '\0';
  const char* const end = buffer + actual; /* the zero byte put there */

  /* 5. The scan. */
  const char* position = buffer;
  const char* searchFrom = buffer; /* the position, or a place before which no key starts */
  ModeRecord* record = table;
  while (*count < MODE_TABLE_RECORDS) {
    /* 5.1 The next key at or after the position. */
    const char* key = FindNextKey(searchFrom, end);
    if (key == NULL) {
      break;
    }

    /* 5.2 The first ':' after the key's start, then the blanks after it. The key holds
    ** no ':', so the first one after its start is at or after its end, and nearly always
    ** right there: that one is looked at before any search. */
    const char* colon = key + MODE_KEY_LENGTH;
    if (*colon != ':') {
      colon = strchr(colon, ':');
      if (colon == NULL) {
        break;
      }
    }
    position = SkipBlanks(colon + 1);

    /* 5.3 The mode text up to the first '.' or the end of the text, at most 63
    ** characters of it, then its zero byte: an entry never costs more than 63 bytes
    ** however far away its '.' is. The copy also notes whether the text holds the key's
    ** first character. */
    int holdsKeyStart = 0;
    const size_t length = CopyModeText(record->modeText, position, end, ModeKey[0], &holdsKeyStart);

    /* 5.4 Next record; the search goes on from the mode text's first character. A key
    ** starts only where the key's first character stands: where the mode text holds
    ** none, no key starts inside it, nor at the '.' that ends it, and the search may
    ** begin after them. */
    *count += 1;
    record++;
    searchFrom = holdsKeyStart ? position : position + length + (position[length] == '.');
  }

  /* 6. */
  ReleaseReadBuffer(buffer);
  return 0;
}

const char* SkipBlanks(const char* position) {
  while (*position == ' ') {
    position++;
  }
  return position;
}
