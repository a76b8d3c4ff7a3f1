/*
** Placeholder body of the primary install sequence, so that the module links and the
** secondary entry points can be used and tested while the sequence is written. The real
** sequence replaces this whole file.
*/
#include "host/primary_install.h"

#include "host/module_state.h"

uint32_t RunPrimaryInstall(TvWindow owner, const HostParams* params) {
  (void)owner;
  Process.LogText = params->LogText;
  return ENTRY_FAILED;
}
