/*
** The table of modes offered to the host, and the settling of a mode that the host
** requested for an unattended install.
**
** Both copy a host mode text whole into a 64-byte modeText. A host text of 64 characters
** or more does not fit with its NUL, and a cut text would no longer equal its entry's
** text byte for byte (the list rewriting looks the chosen entry up by that text), so
** such an entry is never offered and never matched. OfferedModes holds 128 records: once
** they are all filled, further supported entries are not offered.
*/
#include <stdint.h>
#include <string.h>

#include "host/module_state.h"
#include "modes/mode_text.h"
#include "modes/offered_modes.h"

/* 1 when a host mode text fits a modeText with its NUL. */
static int FitsModeText(const char* text) {
  return strnlen(text, MODE_TEXT_SIZE) < MODE_TEXT_SIZE;
}

/*
** The detected modes, parsed once for the whole walk.
**
** BuildOfferedModes asks IsModeSupportedByDetected about every host entry against the same
** detected table, and that search parses every record of its table on every call: a long host
** list would parse the same detected texts once per entry. Instead the walk parses each
** detected text once into a set of their numbers, and asks of each entry only whether
** the numbers it may match are in the set, so that the cost is linear in the host's
** entries plus the detected modes. The set answers exactly what IsModeSupportedByDetected's
** search of the table answers (see SupportedByDetected); a table longer than a ModeTable,
** which the set is not sized for, is searched by IsModeSupportedByDetected itself.
**
** The set is open-addressed, with four times as many slots as a table has records, so that
** it is at most a quarter full: a search for numbers that are not there, which is what most
** entries of a long list ask, then ends after a probe or two even for a full table.
*/
#define DETECTED_SLOTS (4 * MODE_TABLE_RECORDS)

/* What the records of one set of numbers write their colour count in. */
enum {
  WRITTEN_ANYHOW = 1, /* some record: equal counts match whatever the unit */
  WRITTEN_IN_K = 2,   /* some record writes it in units of 1024 (64K) */
  WRITTEN_IN_M = 4    /* some record writes it in units of 1048576 (16M) */
};

typedef struct DetectedSet {
  ModeSpec spec[DETECTED_SLOTS];
  uint8_t written[DETECTED_SLOTS]; /* 0: the slot is free */
  uint8_t writtenInAll;            /* every way of writing that some record uses */
} DetectedSet;

/* The slot where the search for the numbers (width, height, colors) begins. */
static uint32_t SlotOf(uint32_t width, uint32_t height, uint32_t colors) {
  uint32_t hash = width * 0x9E3779B1u ^ height * 0x85EBCA77u ^ colors * 0xC2B2AE3Du;
  hash ^= hash >> 16;
  return hash % DETECTED_SLOTS;
}

/* The slot that holds the numbers, or the free slot where they would go. */
static uint32_t FindSlot(const DetectedSet* set, uint32_t width, uint32_t height, uint32_t colors) {
  uint32_t slot = SlotOf(width, height, colors);
  while (set->written[slot] != 0) {
    const ModeSpec* held = &set->spec[slot];
    if (held->width == width && held->height == height && held->colors == colors) {
      break;
    }
    slot = (slot + 1) % DETECTED_SLOTS;
  }
  return slot;
}

static void AddToSet(DetectedSet* set, const ModeSpec* spec, uint8_t written) {
  uint32_t slot = FindSlot(set, spec->width, spec->height, spec->colors);
  set->spec[slot] = *spec;
  set->written[slot] |= written; /* the same numbers again: one more way of writing them */
  set->writtenInAll |= written;
}

/* 1 when some record has these numbers and writes its count as `written` asks. */
static int InSet(const DetectedSet* set, uint32_t width, uint32_t height, uint32_t colors,
                 uint8_t written) {
  return (set->written[FindSlot(set, width, height, colors)] & written) != 0;
}

/*
** Parses the first count (at most MODE_TABLE_RECORDS) records of detected into set, one
** pass over each text for its numbers and its colour unit. Returns AnyHighResMode
** (detected, count), from the same numbers: 1 when some record is a high-resolution mode
** by them (which one comes first does not change the answer), else 0.
*/
static uint32_t ParseDetectedModes(const ModeRecord* detected, uint32_t count, DetectedSet* set) {
  uint32_t anyHighRes = 0;
  memset(set->written, 0, sizeof(set->written));
  set->writtenInAll = 0;
  for (uint32_t index = 0; index < count; index++) {
    ModeSpec spec;
    int unit = ParseModeSpecAndUnit(detected[index].modeText, &spec);
    anyHighRes |= IsHighResBySpec(&spec);
    AddToSet(set, &spec,
             (uint8_t)(WRITTEN_ANYHOW | (unit == 10   ? WRITTEN_IN_K
                                         : unit == 20 ? WRITTEN_IN_M
                                                      : 0)));
  }
  return anyHighRes;
}

/*
** IsModeSupportedByDetected (tested, DetectedModes, count) with the table parsed into set.
** Its steps:
** 1. parse the tested text; 2.2 with records to search, hardware without high-resolution
** modes supports no high-resolution text; 2.3 a record matches when its width and height
** are the tested text's and its colours are T.colors, or T.colors >> 10 where it writes
** its count in units of 1024, or T.colors >> 20 where it writes it in units of 1048576:
** so some record matches exactly when the set holds one of those three; 3. otherwise 0.
** The answer is 1 when there are records, 2.2 does not refuse the text, and a record
** matches; which record matches first does not matter to it, and no step has another
** effect. So the cheap question is asked first: the text test of 2.2 (a copy of the text
** and three searches) is made only for a text that a record would match, which leaves it
** out for nearly every unsupported entry. A shifted count is looked for only where some
** record writes its count in that unit: SVGA.EXE writes every count in full, so an entry
** then costs one probe of the set instead of three.
*/
static uint32_t SupportedByDetected(const char* tested, const DetectedSet* set, uint32_t count) {
  /* 1. */
  ModeSpec testedSpec;
  ParseModeSpec(tested, &testedSpec);

  /* 3. No record: nothing is consulted. */
  if (count == 0) {
    return 0;
  }

  /* 2.3 */
  uint32_t width = testedSpec.width;
  uint32_t height = testedSpec.height;
  uint32_t colors = testedSpec.colors;
  if (!InSet(set, width, height, colors, WRITTEN_ANYHOW) &&
      !((set->writtenInAll & WRITTEN_IN_K) != 0 &&
        InSet(set, width, height, colors >> 10, WRITTEN_IN_K)) &&
      !((set->writtenInAll & WRITTEN_IN_M) != 0 &&
        InSet(set, width, height, colors >> 20, WRITTEN_IN_M))) {
    return 0;
  }

  /* 2.2 */
  if (State->HighResCapable == 0 && IsHighResMode(tested, &testedSpec) == 1) {
    return 0;
  }
  return 1;
}

/*
** BuildOfferedModes: the host's supported mode texts, in list order; a text that occurs
** in several entries is offered once per entry.
*/
uint32_t BuildOfferedModes(const ModeRecord* detected, ModeRecord* offered,
                           const InstallEntry* first, uint32_t* offeredCount,
                           uint32_t detectedCount) {
  /* 1. Whether the hardware drives any high-resolution mode; the support test reads it.
  ** The detected texts are parsed once, for this answer and for every entry below. */
  const int parsedOnce = detectedCount <= MODE_TABLE_RECORDS;
  DetectedSet set;
  if (parsedOnce) {
    State->HighResCapable = ParseDetectedModes(detected, detectedCount, &set);
  } else {
    State->HighResCapable = AnyHighResMode(detected, detectedCount);
  }

  /* 2. */
  *offeredCount = 0;

  /* 3. Walk the host's entries; plain entries (no mode text) are passed over. No chosen
  ** flag is written. */
  for (const InstallEntry* entry = first; entry != NULL; entry = entry->next) {
    if (*offeredCount >= MODE_TABLE_RECORDS) {
      break; /* the table is full */
    }
    if (entry->mode == NULL) {
      continue;
    }
    /* Whether the text fits a modeText is asked only of a supported one: the support test
    ** reads a text only up to its third number, where the length test reads it to its end,
    ** and in a long list most texts are not supported. The length found is the copy's, so
    ** that the text is not read a third time to its end. */
    uint32_t supported = parsedOnce
                             ? SupportedByDetected(entry->mode, &set, detectedCount)
                             : IsModeSupportedByDetected(entry->mode, detected, detectedCount);
    if (supported == 1) {
      size_t length = strnlen(entry->mode, MODE_TEXT_SIZE);
      if (length < MODE_TEXT_SIZE) {
        memcpy(offered[*offeredCount].modeText, entry->mode, length + 1); /* with its NUL */
        *offeredCount += 1;
      }
    }
  }

  /* 4. */
  return 0;
}

/* 1 when text is the text of one of the first count records of offered. */
static int IsOffered(const char* text, const ModeRecord* offered, uint32_t count) {
  for (uint32_t index = 0; index < count; index++) {
    if (strcmp(offered[index].modeText, text) == 0) {
      return 1;
    }
  }
  return 0;
}

/* 1 when the three numbers of text are the request's (no shifting). */
static int HasRequestedNumbers(const char* text, const ModeSpec* request) {
  ModeSpec spec;
  ParseModeSpec(text, &spec);
  return request->width == spec.width && request->height == spec.height &&
         request->colors == spec.colors;
}

/* 1 when an entry's mode text settles the request, asked as the steps ask it: its three
** numbers are the request's, and it fits a modeText and is offered. The numbers first,
** the length of the text and the offered texts only where they match. */
static int SettlesByItsNumbers(const char* text, const ModeSpec* request, const ModeRecord* offered,
                               uint32_t count) {
  return HasRequestedNumbers(text, request) && FitsModeText(text) &&
         IsOffered(text, offered, count);
}

/* 1 when text is one of the count texts. */
static int IsOneOf(const char* text, const char* const* texts, uint32_t count) {
  for (uint32_t index = 0; index < count; index++) {
    if (strcmp(text, texts[index]) == 0) {
      return 1;
    }
  }
  return 0;
}

/*
** The texts that settle the request: those of the first count records of offered whose
** three numbers are the request's, each text once, into texts; returns how many. An entry
** settles the request exactly when its text is one of them: its numbers are its text's,
** and a text equal to an offered one is offered and fits a modeText (a record whose text
** has no NUL within its 64 bytes equals no text that fits, and is left out).
*/
static uint32_t TextsThatSettle(const ModeSpec* request, const ModeRecord* offered, uint32_t count,
                                const char** texts) {
  uint32_t found = 0;
  for (uint32_t index = 0; index < count; index++) {
    const char* text = offered[index].modeText;
    if (!FitsModeText(text) || !HasRequestedNumbers(text, request)) {
      continue;
    }
    if (!IsOneOf(text, texts, found)) {
      texts[found++] = text;
    }
  }
  return found;
}

/*
** MatchRequestedMode: the first host entry, in list order, whose three numbers all equal
** the request's (no shifting) settles the request, provided it was offered.
**
** The request got here through IsModeSupported against the offered texts, where a shifted
** count meets a count written in full: the offered 1024x768x16 lets a request for
** 1024x768x16777216 through (16777216 >> 20 is 16). The host's own 1024x768x16777216 entry
** was not offered, since the detected modes drive only 16 colours at that resolution; the
** walk covers the host's entries, so it would settle on that entry and install a mode the
** hardware does not drive without asking anybody. Only an entry whose text was offered is
** taken; the others are passed over like entries with other numbers.
**
** Whether an entry settles the request is asked in one of two ways, with the same answer.
** The first is the steps' own: parse the entry's text and compare its numbers, then look
** for it among the offered texts. The second compares the entry's text with the few texts
** that settle it (TextsThatSettle), which costs a parse of each offered record once, and
** then a comparison of texts per entry, which ends at the first byte that differs where a
** parse reads up to the third number. The walk asks the first way of as many entries as
** there are offered records, so that a request settled near the top of the list, as most
** are, costs what it did; past them it makes the texts once and asks the second way. When
** no offered text has the request's numbers, no later entry can settle it either and the
** walk ends there: a long list in which the request is not offered is not walked to its
** end.
*/
uint32_t MatchRequestedMode(const InstallEntry* first, ModeRecord* offered,
                            uint32_t* offeredCount) {
  /* Without a requested mode there is nothing to settle. */
  if (State->HasRequestedMode == 0) {
    return 0;
  }

  /* 1. */
  ModeSpec request;
  ParseModeSpec(State->RequestedMode, &request);

  /* 2. The settling texts have room for a table's records: a count beyond them (which no
  ** ModeTable has) is asked the first way throughout. */
  const char* settling[MODE_TABLE_RECORDS];
  uint32_t settlingCount = 0;
  int settlingKnown = 0;
  const uint32_t firstWayFor = *offeredCount <= MODE_TABLE_RECORDS ? *offeredCount : UINT32_MAX;
  uint32_t parsed = 0; /* entries asked the first way */
  for (const InstallEntry* entry = first; entry != NULL; entry = entry->next) {
    if (entry->mode == NULL) {
      continue;
    }
    int settles;
    if (!settlingKnown && parsed < firstWayFor) {
      parsed++;
      settles = SettlesByItsNumbers(entry->mode, &request, offered, *offeredCount);
    } else {
      if (!settlingKnown) {
        settlingCount = TextsThatSettle(&request, offered, *offeredCount, settling);
        settlingKnown = 1;
        if (settlingCount == 0) {
          break; /* no entry from here on settles it */
        }
      }
      settles = IsOneOf(entry->mode, settling, settlingCount);
    }
    if (settles) {
      strcpy(offered[0].modeText, entry->mode); /* 2.1 over whatever stood there */
      offered[0].chosen = 1;                    /* 2.2 */
      *offeredCount = 1;                        /* 2.3 */
      return 1;                                 /* 2.4 */
    }
  }

  /* 3. No entry matched: neither the table nor the count changes. */
  return 0;
}
