/*
** The four exported entry points of KELMARIS.DLL and its ordinal table.
**
** The primary entry points run the same sequence (RunPrimaryInstall, whose first steps
** take the host's log callback); the secondary ones live in host/secondary.cpp. Each entry
** point first attaches the machine's module state.
*/
#include "host/host_interface.h"
#include "host/module_state.h"
#include "host/primary_install.h"
#include "platform/module_format.h"

/* Ordinal -> exported name, ended by ordinal 0. The system looks this table up by its
** name when a host asks for an entry point by ordinal. */
extern "C" {
KELMARIS_EXPORT extern const TvOrdinalEntry TvModuleOrdinals[];
const TvOrdinalEntry TvModuleOrdinals[] = {
    {ORDINAL_DEFAULT_PRIMARY, "DEFAULT_PRIMARY"},
    {ORDINAL_SELECTED_PRIMARY, "SELECTED_PRIMARY"},
    {ORDINAL_DEFAULT_SECONDARY, "DEFAULT_SECONDARY"},
    {ORDINAL_SELECTED_SECONDARY, "SELECTED_SECONDARY"},
    {0, 0},
};
}

uint32_t DEFAULT_PRIMARY(TvWindow owner, const HostParams* params) {
  AttachModuleState();
  return RunPrimaryInstall(owner, params);
}

uint32_t SELECTED_PRIMARY(TvWindow owner, const HostParams* params) {
  AttachModuleState();
  return RunPrimaryInstall(owner, params);
}
