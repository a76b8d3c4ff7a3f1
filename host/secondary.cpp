/*
** The secondary install: DEFAULT_SECONDARY has the host read "MONITOR.CFG";
** SELECTED_SECONDARY has it read "ADAPTER.CFG" first, writes the chosen adapter text into
** the names of the host's secondary entries, then has it read "MONITOR.CFG".
**
** The two areas handed to the readers are the module's own, on the stack of the call; the
** readers get no size, since both have fixed sizes (ConfigSelection, and
** KELMARIS_MONITOR_CONFIG_AREA_SIZE bytes that the module never reads).
*/
#include "host/secondary.h"

#include <string.h>

#include "host/host_params.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "ui/messages.h"

static const char MonitorConfigName[] = "MONITOR.CFG";
static const char AdapterConfigName[] = "ADAPTER.CFG";

uint32_t DEFAULT_SECONDARY(TvWindow owner, const HostParams* params) {
  uint8_t monitorConfigArea[KELMARIS_MONITOR_CONFIG_AREA_SIZE];
  uint32_t rc;

  /* 1. The host's log callback, or none (on the machine's state: see AttachModuleState).
  ** Without a parameter block there is nothing to read. */
  AttachModuleState();
  if (params == NULL)
    return KELMARIS_FAILED;
  Process.LogText = params->LogText;

  /* 2. The host reads "MONITOR.CFG". The area starts zeroed so that a reader that fills
  ** only part of it leaves no stack bytes behind. A host without the reader gets the
  ** failure of step 3, logged. */
  if (HostCallbackMissing(params->ReadMonitorConfig != NULL, "ReadMonitorConfig"))
    return KELMARIS_FAILED;
  memset(monitorConfigArea, 0, sizeof(monitorConfigArea));
  rc = params->ReadMonitorConfig(owner, MonitorConfigName, monitorConfigArea);

  /* 3. Any failure of the reader is the module's 0xFFFF here; nothing is shown. */
  return rc == 0 ? 0 : KELMARIS_FAILED;
}

uint32_t SELECTED_SECONDARY(TvWindow owner, const HostParams* params) {
  ConfigSelection selection;
  uint8_t monitorConfigArea[KELMARIS_MONITOR_CONFIG_AREA_SIZE];
  uint32_t rc;

  /* 1. The host's log callback, or none (on the machine's state: see AttachModuleState).
  ** Without a parameter block there is nothing to read. */
  AttachModuleState();
  if (params == NULL)
    return KELMARIS_FAILED;
  Process.LogText = params->LogText;

  /* 2. The host reads "ADAPTER.CFG"; its failure code goes back unchanged, with no
  ** message, no name change and no monitor read. The selection starts zeroed, so that
  ** texts the reader did not write read as the end of the list. A host without the
  ** reader has no code to pass on: KELMARIS_FAILED, logged, and nothing changes. */
  if (HostCallbackMissing(params->ReadAdapterConfig != NULL, "ReadAdapterConfig"))
    return KELMARIS_FAILED;
  memset(&selection, 0, sizeof(selection));
  rc = params->ReadAdapterConfig(owner, AdapterConfigName, &selection);
  if (rc != 0) {
    return rc;
  }

  /* 3. The chosen adapter text goes into every secondary entry's name. */
  ApplyAdapterSelection(params->secondaryEntries, &selection);

  /* 4. The host reads "MONITOR.CFG". Its failure code is shown as a string id of the
  ** module's table (and logged), then returned; the names written in step 3 stay. A host
  ** without the reader has no code to show: KELMARIS_FAILED, logged, no box. */
  if (HostCallbackMissing(params->ReadMonitorConfig != NULL, "ReadMonitorConfig"))
    return KELMARIS_FAILED;
  memset(monitorConfigArea, 0, sizeof(monitorConfigArea));
  rc = params->ReadMonitorConfig(owner, MonitorConfigName, monitorConfigArea);
  if (rc != 0) {
    ShowErrorMessage(rc, owner);
    return rc;
  }

  /* 5. */
  return 0;
}

/*
** The texts of choiceTexts are the NUL-terminated texts that lie wholly inside its 256
** bytes, one behind the other; the list ends at the first empty text (a reader that packs
** fewer texts leaves zero bytes behind them) or at the end of the area. The chosen text
** is the selectionIndex-th of them. When there is no such text (an index of 0, an index
** past the last text, or a text that runs past the end of the area) no name changes:
** writing some other text, or a cut one, into the host's names would install the wrong
** adapter.
*/
static const char* FindChosenText(const ConfigSelection* selection) {
  const char* text = selection->choiceTexts;
  const char* end = selection->choiceTexts + sizeof(selection->choiceTexts);
  uint32_t index;

  if (selection->selectionIndex == 0) {
    return 0;
  }
  /* 1. From the first text, step over selectionIndex - 1 texts, each step moving just
  ** past the text's NUL. */
  for (index = 1;; index++) {
    const char* nul = (const char*)memchr(text, '\0', (size_t)(end - text));
    if (nul == 0 || nul == text) {
      return 0; /* runs past the area, or the list ended before the chosen text */
    }
    if (index == selection->selectionIndex) {
      return text;
    }
    text = nul + 1;
    if (text == end) {
      return 0;
    }
  }
}

void ApplyAdapterSelection(InstallEntry* first, const ConfigSelection* selection) {
  const char* chosen = FindChosenText(selection);
  InstallEntry* entry;
  uint32_t length;

  if (chosen == 0) {
    return;
  }
  length = (uint32_t)strlen(chosen) + 1;

  /* 2. Walk the secondary list and copy the text, with its NUL, over each entry's name,
  ** in the name's own block; nothing is allocated. The host's names are blocks of the C
  ** heap: an entry whose name is missing, or whose block is too small for the text, keeps
  ** its name as it was rather than have its block overrun or the text cut. */
  for (entry = first; entry != 0; entry = entry->next) {
    uint32_t blockSize = 0;
    if (entry->name == 0) {
      continue;
    }
    if (QueryBlockSize(entry->name, &blockSize) != 0 || blockSize < length) {
      continue;
    }
    memcpy(entry->name, chosen, length);
  }
}
