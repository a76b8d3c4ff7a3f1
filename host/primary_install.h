/*
** The primary install sequence: the common body of DEFAULT_PRIMARY and SELECTED_PRIMARY,
** and the part of it that decides on, runs and reads the hardware detection.
*/
#ifndef KELMARIS_PRIMARY_INSTALL_H
#define KELMARIS_PRIMARY_INSTALL_H

#include <stdint.h>

#include "kelmaris/kelmaris.h"
#include "platform/window_services.h"

/* Runs the whole primary installation for the host. Returns 0 on success, 0xFFFF on a
** failure the module detects, or the nonzero code of the host's ChooseMode unchanged. */
uint32_t RunPrimaryInstall(TvWindow owner, const HostParams* params);

/* Makes sure the detected modes are known (running the detection when needed), builds the
** offered modes and settles a requested mode. Returns 0 when at least one mode is
** offered, 0xFFFF otherwise; clears *askHost when the requested mode was matched. */
uint32_t DetermineModes(ModeRecord* detected, ModeRecord* offered, TvWindow owner,
                        InstallEntry* head, uint32_t* offeredCount, uint32_t* askHost);

#endif
