/*
** The module's mode tables: a ModeTable is MODE_TABLE_RECORDS ModeRecords (the record that
** crosses to the host, kelmaris/kelmaris.h) with a count kept beside it. DetectedModes and
** OfferedModes in ModuleState are the two.
*/
#ifndef KELMARIS_MODE_TABLE_H
#define KELMARIS_MODE_TABLE_H

#include "kelmaris/kelmaris.h"

enum { MODE_TABLE_RECORDS = KELMARIS_MAX_OFFERED_MODES, MODE_TEXT_SIZE = KELMARIS_MODE_TEXT_SIZE };

#endif
