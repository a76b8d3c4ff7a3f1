/*
** Mode texts and matching.
**
** A display mode is named by a free-form text such as 1024x768x256 or 1024x768x64K. These
** operations reduce a text to its three numbers, decide whether a table of texts supports
** a text, decide what counts as a high-resolution mode, build the table of modes offered
** to the host and settle the mode that the host requested for an unattended install.
** None of them shows a window or reports an error.
*/
#ifndef KELMARIS_MODE_TEXT_H
#define KELMARIS_MODE_TEXT_H

#include <stdint.h>

#include "host/host_interface.h"

/* The three numbers of a mode text, worked out whenever needed and never stored. */
typedef struct ModeSpec {
  uint32_t width;
  uint32_t height;
  uint32_t colors;
} ModeSpec;

/* Fills all three numbers of spec from the first three runs of decimal digits in text;
** a number that the text does not hold is 0. */
void ParseModeSpec(const char* text, ModeSpec* spec);

/* The unit of a text's colour count as a shift: 10 when its third run of digits is
** followed by K or k (units of 1024), 20 when by M or m (units of 1048576), else 0. */
int ColourUnitShift(const char* text);

/* 1 when a record among the first count of table supports the tested text, else 0. Reads
** State->HighResCapable, set by the BuildOfferedModes call of the same run. */
uint32_t IsModeSupported(const char* tested, const ModeRecord* table, uint32_t count);

/* 1 when one of the first count records of table is a high-resolution mode by its
** numbers (width >= 1024, height >= 768, colours >= 256), else 0. */
uint32_t AnyHighResMode(const ModeRecord* table, uint32_t count);

/* 1 when text (spec is parsed from it) is a high-resolution mode, by its numbers or by
** its words ("1.0" together with "MG" or "MB", in any letter case). */
uint32_t IsHighResMode(const char* text, const ModeSpec* spec);

/* Fills offered with the mode texts of the host's entries that detected supports, in list
** order, and sets *offeredCount and State->HighResCapable. Always 0. */
uint32_t BuildOfferedModes(const ModeRecord* detected, ModeRecord* offered,
                           const InstallEntry* first, uint32_t* offeredCount,
                           uint32_t detectedCount);

/* Settles State->RequestedMode against the host's entries: on the first entry whose three
** numbers equal the request's, record 0 of offered gets its text and the choice mark and
** *offeredCount becomes 1; the result is then 1. Otherwise 0 and nothing changes. */
uint32_t MatchRequestedMode(const InstallEntry* first, ModeRecord* offered, uint32_t* offeredCount);

#endif
