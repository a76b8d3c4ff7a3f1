/*
** The adapter choice of the secondary install: writing the chosen adapter text into the
** names of the host's secondary entries.
*/
#ifndef KELMARIS_SECONDARY_H
#define KELMARIS_SECONDARY_H

#include "kelmaris/kelmaris.h"

/* Copies the text that selection->selectionIndex names among selection->choiceTexts over
** the name of every entry of the list that starts at first (none: an empty list). */
void ApplyAdapterSelection(InstallEntry* first, const ConfigSelection* selection);

#endif
