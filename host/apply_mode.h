/*
** Applying the chosen mode to the host's list of install entries: the head gets a new
** name and is linked to the chosen mode-specific entry, which is linked to the first plain
** entry.
*/
#ifndef KELMARIS_APPLY_MODE_H
#define KELMARIS_APPLY_MODE_H

#include <stdint.h>

#include "modes/mode_table.h"

/* Rewrites the list from head in place around the entry whose mode text is the chosen
** record's text. The head's name block is released (free) and replaced by a new 64-byte
** block (malloc) that belongs to the list from then on. */
void ApplyChosenMode(InstallEntry* head, ModeRecord* offered, uint32_t offeredCount);

/* The first of the first offeredCount records whose chosen flag is nonzero; none when no
** record is flagged. */
ModeRecord* FindChosenRecord(ModeRecord* offered, uint32_t offeredCount);

/* The first entry behind head, from head's successor on, without a mode text; none when
** there is none. */
InstallEntry* FindFirstPlainEntry(InstallEntry* head);

#endif
