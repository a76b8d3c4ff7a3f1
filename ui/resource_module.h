/*
** The module's own file, loaded for its resources, and the help instance of the utility
** dialogs.
*/
#ifndef KELMARIS_RESOURCE_MODULE_H
#define KELMARIS_RESOURCE_MODULE_H

#include <stdint.h>

#include "platform/os_services.h"
#include "platform/window_services.h"

/* Loads "KELMARIS.DLL" by its bare name, else from the current directory of each drive A:
** to Z:, into *module. Returns 0 on success, else the error of the last attempt. */
uint32_t LoadResourceModule(TvModule* module);

/* Creates the help instance for help table 900 and the help library into *instance; when
** the help service fails, shows "Help not available." and leaves *instance 0. */
void CreateHelp(TvHelpInstance* instance);

#endif
