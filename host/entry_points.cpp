/*
** The four exported entry points of KELMARIS.DLL and its ordinal table.
**
** The primary entry points run the same sequence (RunPrimaryInstall, whose first steps
** take the host's log callback); the secondary ones live in host/secondary.cpp. Each entry
** point first attaches the machine's module state. A call without a parameter block ends
** at once with KELMARIS_FAILED: there is nothing to read, not even a log callback.
*/
#include <stddef.h>

#include "host/module_state.h"
#include "host/primary_install.h"
#include "kelmaris/kelmaris.h"
#include "platform/module_format.h"
#include "platform/window_services.h"

/* The ordinal table is the system's (TvOrdinalEntry, which QueryProcAddress reads) and the
** one that the public header describes to hosts that look it up themselves. */
static_assert(sizeof(TvOrdinalEntry) == sizeof(KelmarisOrdinal), "ordinal entries");
static_assert(offsetof(TvOrdinalEntry, name) == offsetof(KelmarisOrdinal, name), "ordinal name");
static_assert(sizeof(TvWindow) == sizeof(KelmarisWindow), "window handles are 32 bits");

/* Ordinal -> exported name, ended by ordinal 0. The system looks this table up by its
** name when a host asks for an entry point by ordinal. */
extern "C" {
KELMARIS_API extern const TvOrdinalEntry TvModuleOrdinals[];
const TvOrdinalEntry TvModuleOrdinals[] = {
    {KELMARIS_ORDINAL_DEFAULT_PRIMARY, "DEFAULT_PRIMARY"},
    {KELMARIS_ORDINAL_SELECTED_PRIMARY, "SELECTED_PRIMARY"},
    {KELMARIS_ORDINAL_DEFAULT_SECONDARY, "DEFAULT_SECONDARY"},
    {KELMARIS_ORDINAL_SELECTED_SECONDARY, "SELECTED_SECONDARY"},
    {0, 0},
};
}

uint32_t DEFAULT_PRIMARY(TvWindow owner, const HostParams* params) {
  AttachModuleState();
  if (params == NULL)
    return KELMARIS_FAILED;
  return RunPrimaryInstall(owner, params);
}

uint32_t SELECTED_PRIMARY(TvWindow owner, const HostParams* params) {
  AttachModuleState();
  if (params == NULL)
    return KELMARIS_FAILED;
  return RunPrimaryInstall(owner, params);
}
