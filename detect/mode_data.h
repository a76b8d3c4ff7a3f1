/*
** The mode data file "C:\TALVEN\SVGADATA.PMI" that the SVGA configuration tool leaves on
** the boot drive: one entry per graphics mode that the hardware drives, such as
**     Graphics Mode: 1024 x 768 x 256.
*/
#ifndef KELMARIS_MODE_DATA_H
#define KELMARIS_MODE_DATA_H

#include <stdint.h>

#include "modes/mode_table.h"
#include "platform/os_services.h"

/* Reads the mode data file into table (MODE_TABLE_RECORDS records) and sets *count to the
** number of records filled. 0 when the file was read (the count may be 0); 1 when it
** cannot be opened, or its text cannot be read into memory. When it cannot be opened,
** table and *count are left as they were. */
uint32_t ReadModeDataFile(ModeRecord* table, uint32_t* count);

/* Reads the whole of the open file and fills one record's modeText per entry, writing
** nothing else in the records. 0 when the text was read and scanned, 1 when it cannot be
** read into memory. */
uint32_t ParseModeData(ModeRecord* table, TvFile file, uint32_t* count);

/* The first position at or after position, in a zero-terminated text, that does not hold
** a space (32). */
const char* SkipBlanks(const char* position);

#endif
