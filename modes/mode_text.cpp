/*
** Mode texts: their three numbers, and the rules by which a mode counts as supported by a
** table of texts or as a high-resolution mode.
**
** The host's texts and the detected texts need not spell a mode alike: a detected text
** may give the colour count in units of 1024 or 1048576 (64K, 16M) where the host's text
** gives the full count (65536, 16777216). Only the tested text's colour count is shifted
** down to meet the table's, never the other way round.
**
** Against the detected table (the modes the hardware drives) a shifted count meets only a
** record that writes its count in that unit, K or M after the digits: a shift to meet a
** count written in full would take the 16 of 16777216 >> 20 for the 16 colours of a 4-bit
** mode, and offer a 24-bit mode on hardware that drives only the 4-bit one at that
** resolution (IsModeSupportedByDetected). Against any other table, such as the offered
** host texts that a requested mode is tested against, the shifts meet every count as
** written (IsModeSupported): that test only decides whether the request is kept, and
** offers nothing.
*/
#include "modes/mode_text.h"

#include <stdlib.h>
#include <string.h>

#include "host/module_state.h"

static int IsDigit(char character) {
  return character >= '0' && character <= '9';
}

/*
** The next number of a mode text: from position, find the first digit at or after it and
** convert the run of digits that begins there into *number, accumulating value * 10 +
** digit in 32 unsigned bits (a run too long for them keeps its value modulo 2^32). Returns
** the position after the run. At the end of the text there is no run: *number is 0 and
** the position stays at the end, so that every number not yet found is 0. (A plain loop,
** not strcspn: the C library builds a table of the set on every call, which costs more
** than these short texts.)
*/
static inline const char* ScanNumber(const char* position, uint32_t* number) {
  while (*position != '\0' && !IsDigit(*position)) {
    position++;
  }
  uint32_t value = 0;
  while (IsDigit(*position)) {
    value = value * 10u + (uint32_t)(*position - '0');
    position++;
  }
  *number = value;
  return position;
}

/*
** ParseModeSpec: the first run of digits is the width, the second the height, the third
** the colour count. Anything that is not a digit ends a run, so a sign in front of a run
** is not part of it and no number is negative. Returns the position after the third run,
** or the end of the text when it holds fewer. (Each number is stored as soon as its run
** ends, so that no number is kept while the next run is read: every host entry of a long
** list is parsed, and in the 32-bit build the numbers kept over the runs left the digit
** loop without a register for its value.)
*/
static const char* ScanModeSpec(const char* text, ModeSpec* spec) {
  const char* position = ScanNumber(text, &spec->width);
  position = ScanNumber(position, &spec->height);
  return ScanNumber(position, &spec->colors);
}

void ParseModeSpec(const char* text, ModeSpec* spec) {
  ScanModeSpec(text, spec);
}

/*
** ParseModeSpec, and the unit in which the text writes its colour count, as the shift that
** turns a full count into it: 10 when the third run of digits is followed by K or k (units
** of 1024), 20 when by M or m (units of 1048576), with or without blanks between ("64K",
** "64 K colours", "16 M"); 0 for a count written in full or no count at all.
*/
int ParseModeSpecAndUnit(const char* text, ModeSpec* spec) {
  /* Just after the third run; at the end of the text when there are fewer runs. */
  const char* after = ScanModeSpec(text, spec);
  while (*after == ' ') {
    after++;
  }
  if (*after == 'K' || *after == 'k') {
    return 10;
  }
  if (*after == 'M' || *after == 'm') {
    return 20;
  }
  return 0;
}

/* Which records a shifted count may meet: every record, or only one that writes its count
** in the unit of the shift. */
typedef enum ColourRule { SHIFTS_MEET_ANY_COUNT, SHIFTS_MEET_ONLY_UNITS } ColourRule;

/*
** The search of IsModeSupported, under either colour rule: the tested text against each
** record in table order. T.colors may match the record's colours as written, or shifted
** right (logically) by 10 or 20 bits.
*/
static uint32_t SearchModeTable(const char* tested, const ModeRecord* table, uint32_t count,
                                ColourRule rule) {
  /* 1. Parse the tested text. */
  ModeSpec testedSpec;
  ParseModeSpec(tested, &testedSpec);

  /* 2.2 Hardware that drives no high-resolution mode supports no high-resolution text.
  ** The rule asks about the tested text alone, so it gives the same answer at every
  ** record: it is asked once, where the first record would ask it, and only when there
  ** is a record, so an empty table never consults it. */
  if (count > 0 && State->HighResCapable == 0 && IsHighResMode(tested, &testedSpec) == 1) {
    return 0;
  }

  /* 2. Each record from the first to count - 1. */
  for (uint32_t index = 0; index < count; index++) {
    /* 2.1 The record's numbers, and the unit it writes its colour count in, in one pass. */
    ModeSpec recordSpec;
    int unit = ParseModeSpecAndUnit(table[index].modeText, &recordSpec);
    int anyUnit = rule == SHIFTS_MEET_ANY_COUNT;

    /* 2.3 Equal width and height, and colours equal as written, or in units of 1024 or
    ** 1048576 on the tested side (under the detected rule, only where the record writes
    ** its count in that unit). */
    if (testedSpec.width == recordSpec.width && testedSpec.height == recordSpec.height) {
      if (testedSpec.colors == recordSpec.colors ||
          ((anyUnit || unit == 10) && (testedSpec.colors >> 10) == recordSpec.colors) ||
          ((anyUnit || unit == 20) && (testedSpec.colors >> 20) == recordSpec.colors)) {
        return 1;
      }
    }
  }

  /* 3. No record matched, or there was none. */
  return 0;
}

uint32_t IsModeSupported(const char* tested, const ModeRecord* table, uint32_t count) {
  return SearchModeTable(tested, table, count, SHIFTS_MEET_ANY_COUNT);
}

uint32_t IsModeSupportedByDetected(const char* tested, const ModeRecord* detected, uint32_t count) {
  return SearchModeTable(tested, detected, count, SHIFTS_MEET_ONLY_UNITS);
}

/* The numbers test shared by AnyHighResMode and IsHighResMode. */
uint32_t IsHighResBySpec(const ModeSpec* spec) {
  return spec->width >= 1024 && spec->height >= 768 && spec->colors >= 256;
}

/*
** AnyHighResMode: the first record that is high-resolution by its numbers decides. The
** colour number counts as written, so 1024x768x64K (64) does not qualify.
*/
uint32_t AnyHighResMode(const ModeRecord* table, uint32_t count) {
  for (uint32_t index = 0; index < count; index++) {
    ModeSpec spec;
    ParseModeSpec(table[index].modeText, &spec);
    if (IsHighResBySpec(&spec)) {
      return 1;
    }
  }
  return 0;
}

/*
** IsHighResMode: by the numbers, or by the words of the text: "1.0" together with "MG" or
** "MB" (a one-megabyte mode, as in 800x600x256 (1.0 MB)), in any letter case.
*/
uint32_t IsHighResMode(const char* text, const ModeSpec* spec) {
  /* 1. By the numbers. */
  if (IsHighResBySpec(spec)) {
    return 1;
  }

  /* 2. A private upper-cased copy, so that the caller's text is never changed. Only a to
  ** z are changed: the upper-casing must not depend on a locale. A text that fits a
  ** modeText (every text that can be offered) is copied on the stack; a longer one on the
  ** heap. When no heap copy is to be had the text cannot be examined; the mode then counts
  ** as high-resolution, so that a machine without high-resolution hardware is never
  ** offered a mode that may be one. */
  size_t length = strlen(text);
  char shortCopy[MODE_TEXT_SIZE];
  char* copy = shortCopy;
  if (length >= sizeof(shortCopy)) {
    copy = (char*)malloc(length + 1);
    if (copy == NULL) {
      return 1;
    }
  }
  /* The copy is made and searched in the same pass: the three plain substring searches,
  ** "1.0", "MG" and "MB", look at every position where an occurrence of theirs could end,
  ** as soon as the copy holds it, so each finds what it would find alone. */
  int hasOnePointZero = 0;
  int hasMegabytes = 0;
  for (size_t index = 0; index < length; index++) {
    char character = text[index];
    character = (character >= 'a' && character <= 'z') ? (char)(character - 'a' + 'A') : character;
    copy[index] = character;
    if (index >= 2 && character == '0' && copy[index - 1] == '.' && copy[index - 2] == '1') {
      hasOnePointZero = 1;
    }
    if (index >= 1 && (character == 'G' || character == 'B') && copy[index - 1] == 'M') {
      hasMegabytes = 1;
    }
  }
  copy[length] = '\0';

  uint32_t result = 0;
  if (hasOnePointZero && hasMegabytes) {
    result = 1;
  }

  /* The copy is released before return; 3. otherwise the result is 0. */
  if (copy != shortCopy) {
    free(copy);
  }
  return result;
}
