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
#include <string.h>

#include "host/module_state.h"
#include "modes/mode_text.h"
#include "modes/offered_modes.h"

/* 1 when a host mode text fits a modeText with its NUL. */
static int FitsModeText(const char* text) {
  return strnlen(text, MODE_TEXT_SIZE) < MODE_TEXT_SIZE;
}

/*
** BuildOfferedModes: the host's supported mode texts, in list order; a text that occurs
** in several entries is offered once per entry.
*/
uint32_t BuildOfferedModes(const ModeRecord* detected, ModeRecord* offered,
                           const InstallEntry* first, uint32_t* offeredCount,
                           uint32_t detectedCount) {
  /* 1. Whether the hardware drives any high-resolution mode; IsModeSupported reads it. */
  State->HighResCapable = AnyHighResMode(detected, detectedCount);

  /* 2. */
  *offeredCount = 0;

  /* 3. Walk the host's entries; plain entries (no mode text) are passed over. No chosen
  ** flag is written. */
  for (const InstallEntry* entry = first; entry != NULL; entry = entry->next) {
    if (*offeredCount >= MODE_TABLE_RECORDS) {
      break; /* the table is full */
    }
    if (entry->mode == NULL || !FitsModeText(entry->mode)) {
      continue;
    }
    if (IsModeSupported(entry->mode, detected, detectedCount) == 1) {
      strcpy(offered[*offeredCount].modeText, entry->mode);
      *offeredCount += 1;
    }
  }

  /* 4. */
  return 0;
}

/*
** MatchRequestedMode: the first host entry, in list order, whose three numbers all equal
** the request's (no shifting) settles the request.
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

  /* 2. */
  for (const InstallEntry* entry = first; entry != NULL; entry = entry->next) {
    if (entry->mode == NULL || !FitsModeText(entry->mode)) {
      continue;
    }
    ModeSpec spec;
    ParseModeSpec(entry->mode, &spec);
    if (request.width == spec.width && request.height == spec.height &&
        request.colors == spec.colors) {
      strcpy(offered[0].modeText, entry->mode); /* 2.1 over whatever stood there */
      offered[0].chosen = 1;                    /* 2.2 */
      *offeredCount = 1;                        /* 2.3 */
      return 1;                                 /* 2.4 */
    }
  }

  /* 3. No entry matched: neither the table nor the count changes. */
  return 0;
}
