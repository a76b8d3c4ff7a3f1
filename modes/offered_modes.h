/*
** The table of modes offered to the host, and the settling of a mode that the host
** requested for an unattended install (modes/offered_modes.cpp).
*/
#ifndef KELMARIS_OFFERED_MODES_H
#define KELMARIS_OFFERED_MODES_H

#include <stdint.h>

#include "modes/mode_table.h"

/* Fills offered with the mode texts of the host's entries that detected supports, in list
** order, and sets *offeredCount and State->HighResCapable. Always 0. */
uint32_t BuildOfferedModes(const ModeRecord* detected, ModeRecord* offered,
                           const InstallEntry* first, uint32_t* offeredCount,
                           uint32_t detectedCount);

/* Settles State->RequestedMode against the host's entries: on the first entry whose three
** numbers equal the request's and whose text is among the first *offeredCount records of
** offered, record 0 of offered gets its text and the choice mark and *offeredCount becomes
** 1; the result is then 1. Otherwise 0 and nothing changes. */
uint32_t MatchRequestedMode(const InstallEntry* first, ModeRecord* offered, uint32_t* offeredCount);

#endif
