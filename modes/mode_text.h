/*
** Mode texts and matching.
**
** A display mode is named by a free-form text such as 1024x768x256 or 1024x768x64K. These
** operations reduce a text to its three numbers, decide whether a table of texts supports
** a text and decide what counts as a high-resolution mode (the table of modes offered to
** the host is built from them: modes/offered_modes.h). None of them shows a window or
** reports an error.
*/
#ifndef KELMARIS_MODE_TEXT_H
#define KELMARIS_MODE_TEXT_H

#include <stdint.h>

#include "modes/mode_table.h"

/* The three numbers of a mode text, worked out whenever needed and never stored. */
typedef struct ModeSpec {
  uint32_t width;
  uint32_t height;
  uint32_t colors;
} ModeSpec;

/* Fills all three numbers of spec from the first three runs of decimal digits in text;
** a number that the text does not hold is 0. */
void ParseModeSpec(const char* text, ModeSpec* spec);

/* ParseModeSpec, and the unit of the text's colour count as a shift: 10 when its third
** run of digits is followed by K or k (units of 1024), 20 when by M or m (units of
** 1048576), blanks between allowed, else 0. */
int ParseModeSpecAndUnit(const char* text, ModeSpec* spec);

/* 1 when a record among the first count of table supports the tested text, else 0: equal
** width and height, and colours equal, or equal once the tested count is shifted right by
** 10 or 20 bits. Reads State->HighResCapable, set by the BuildOfferedModes call of the same
** run. */
uint32_t IsModeSupported(const char* tested, const ModeRecord* table, uint32_t count);

/* IsModeSupported against the detected modes: a shifted count meets only a record that
** writes its count in that unit (64K for a shift by 10, 16M for 20); a count written in
** full meets only the same count. */
uint32_t IsModeSupportedByDetected(const char* tested, const ModeRecord* detected, uint32_t count);

/* 1 when one of the first count records of table is a high-resolution mode by its
** numbers (width >= 1024, height >= 768, colours >= 256), else 0. */
uint32_t AnyHighResMode(const ModeRecord* table, uint32_t count);

/* 1 when the numbers are a high-resolution mode's (width >= 1024, height >= 768,
** colours >= 256, as written), else 0: the test of AnyHighResMode for one record. */
uint32_t IsHighResBySpec(const ModeSpec* spec);

/* 1 when text (spec is parsed from it) is a high-resolution mode, by its numbers or by
** its words ("1.0" together with "MG" or "MB", in any letter case). */
uint32_t IsHighResMode(const char* text, const ModeSpec* spec);

#endif
