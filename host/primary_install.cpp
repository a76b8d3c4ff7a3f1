/*
** The primary install: DEFAULT_PRIMARY and SELECTED_PRIMARY run RunPrimaryInstall, which
** gets the host's entry list, makes sure the module knows the display modes the hardware
** drives (DetermineModes, which runs the detection when needed), has one mode chosen and
** rewrites the host's list around it.
*/
#include "host/primary_install.h"

#include <stdio.h>
#include <string.h>

#include "detect/detection_script.h"
#include "detect/detection_session.h"
#include "detect/kept_mode_data.h"
#include "detect/mode_data.h"
#include "detect/startup_files.h"
#include "host/apply_mode.h"
#include "host/host_params.h"
#include "host/module_state.h"
#include "modes/mode_text.h"
#include "modes/offered_modes.h"
#include "platform/window_services.h"
#include "ui/messages.h"
#include "ui/resource_ids.h"
#include "ui/resource_module.h"
#include "ui/utility_dialogs.h"

/* The one line that the sequence logs without a box. */
static const char HighResNotSupported[] = "ERROR: High resolution mode not supported";

/*
** The machine-wide lock of a detection, held from before the script is written until the
** detection is over. Queue names are held machine-wide, so a queue of its own is the lock.
** Without it a second installation would write its script over the one the first one's
** session is about to run, and its detection thread would fail only after that.
*/
static const char DetectionLockName[] = "\\queues\\kelmaris.lck";

/*
** Keeps a copy of a host text in one of ModuleState's 260-byte text areas. The state is
** shared by every process that has the module loaded, so the copy is text in the state,
** not a block of this process's heap. A text of more than 259 characters keeps its first
** 259: a requested mode carries its numbers at the start, and a utility command that
** long no longer fits the detection script's line, whose writer refuses it.
*/
static void KeepHostText(char* area, const char* text) {
  size_t length = strlen(text);
  if (length > TEXT_BUFFER_SIZE - 1)
    length = TEXT_BUFFER_SIZE - 1;
  memset(area, 0, TEXT_BUFFER_SIZE);
  memcpy(area, text, length);
}

/* The Hardware Determination dialog: 0 when the detection succeeded, 1 when it failed,
** 0xFFFF when the dialog cannot be built. *detected becomes 1 after a success: the mode
** data file is then this detection's, and the earlier one is kept aside until it is read. */
static uint32_t RunDetectionDialog(uint32_t* detected) {
  uint32_t code = RunModalDialog(TV_DESKTOP, TV_DESKTOP, DetectionDialogProc, State->ResourceModule,
                                 DLG_HARDWARE_DETERMINATION, NULL);
  if (code == 0)
    *detected = 1;
  return code;
}

uint32_t RunPrimaryInstall(TvWindow owner, const HostParams* params) {
  uint32_t offeredCount;
  uint32_t askHost;
  uint32_t rc;
  InstallEntry* head = NULL;

  /* 1. Nothing offered yet; the host is still to be asked. */
  offeredCount = 0;
  askHost = 1;

  /* 2. The log callback of this call. */
  Process.LogText = params->LogText;

  /* 3. A requested mode replaces the one kept from an earlier call. An empty text that
  **    is present still counts as a requested mode. */
  if (params->requestedMode != NULL) {
    KeepHostText(State->RequestedMode, params->requestedMode);
    State->HasRequestedMode = 1;
  }

  /* 4. Likewise the utility command, in its 260-byte block. */
  if (params->utilityCommand != NULL) {
    KeepHostText(State->UtilityCommand, params->utilityCommand);
    State->HasUtilityCommand = 1;
  }

  /* 5. The host's list. The copies of steps 3 and 4 stay even when this fails, or when
  **    the host gave no GetInstallEntries (logged). */
  if (HostCallbackMissing(params->GetInstallEntries != NULL, "GetInstallEntries"))
    return KELMARIS_FAILED;
  if (params->GetInstallEntries(&head, 0, 0) != 0)
    return KELMARIS_FAILED;

  /* 6. Both tables start empty in every call. */
  memset(State->DetectedModes, 0, sizeof(State->DetectedModes));
  memset(State->OfferedModes, 0, sizeof(State->OfferedModes));

  /* 7. The modes the hardware drives, offered from the host's entries. */
  if (DetermineModes(State->DetectedModes, State->OfferedModes, owner, head, &offeredCount,
                     &askHost) == KELMARIS_FAILED) {
    return KELMARIS_FAILED;
  }

  /* 8. Unless the requested mode was settled, the host has one chosen. Its own code is
  **    passed on unchanged, and the list stays as it was; so it does when the host gave no
  **    ChooseMode (logged), with KELMARIS_FAILED. */
  if (askHost == 1) {
    if (HostCallbackMissing(params->ChooseMode != NULL, "ChooseMode"))
      return KELMARIS_FAILED;
    rc = params->ChooseMode(owner, State->OfferedModes, offeredCount, 0);
    if (rc != 0)
      return rc;
  }

  /* 9. The list is rewritten around the chosen entry. */
  ApplyChosenMode(head, State->OfferedModes, offeredCount);

  /* 10. */
  return 0;
}

uint32_t DetermineModes(ModeRecord* detected, ModeRecord* offered, TvWindow owner,
                        InstallEntry* head, uint32_t* offeredCount, uint32_t* askHost) {
  uint32_t result = 0;
  uint32_t detectedCount = 0;
  TvQueue detectionLock = 0;
  uint32_t detectedNow = 0;
  char logLine[STARTUP_LOG_LINE_SIZE];
  uint32_t rc;

  /* 1. A readable mode data file needs no detection, unless this is the first primary
  **    call since the module was loaded. */
  if (ReadModeDataFile(detected, &detectedCount) == 0 && State->ForceDetection == 0) {
    goto readModeData;
  }

  /* 2. The detection runs; its dialogs come from the module's own resources. */
  rc = LoadResourceModule(&State->ResourceModule);
  if (rc != 0) {
    ShowErrorMessage(STR_CANNOT_RESOLVE_MODULE, owner);
    result = rc;
    goto done;
  }

  /* One detection at a time on the machine; another one running is a failed detection
  ** that changes nothing. It is logged, and answered as a failed detection of this call's
  ** branch is: with a requested mode or a utility command (an unattended install) without
  ** a box, on the road of dialog 317 with string 1. A start-up record whose owner still
  ** runs is another installation's detection too, even where the lock did not show it. */
  rc = CreateQueue(&detectionLock, TV_QUEUE_FIFO, DetectionLockName);
  if (rc == 0 && StartupRecordOwnerRuns() != 0) {
    CloseQueue(detectionLock);
    rc = TV_ERROR_QUE_DUPLICATE;
  }
  if (rc != 0) {
    snprintf(logLine, sizeof(logLine), "Detection lock error:rc=%ld", (long)(int32_t)rc);
    WriteLogLine(logLine);
    if (!State->HasRequestedMode && !State->HasUtilityCommand)
      ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, owner);
    detectionLock = 0;
    result = rc;
    goto done;
  }

  if (State->HasRequestedMode) {
    /* 3. An unattended install: the script without a utility, then the detection. The
    **    utility command, if any, is neither used nor released on this branch. */
    State->UtilityRequested = 0;
    if (WriteDetectionScript(NULL) != 0) {
      ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, owner);
      result = KELMARIS_FAILED;
      goto done;
    }
    result = RunDetectionDialog(&detectedNow);
  } else if (State->HasUtilityCommand) {
    /* 4. The host named the adapter's utility. When its program is missing, no
    **    detection runs and the sequence goes on with the mode data at hand. */
    if (RunUtilityFromCommand(State->UtilityCommand, owner) == 0) {
      result = RunDetectionDialog(&detectedNow);
    }
    State->HasUtilityCommand = 0;
    memset(State->UtilityCommand, 0, sizeof(State->UtilityCommand));
  } else {
    /* 5. The user chooses between the defaults and the adapter's utility. */
    result = RunModalDialog(TV_DESKTOP, TV_DESKTOP, UtilityChoiceDialogProc, State->ResourceModule,
                            DLG_UTILITY_CHOICE, NULL);
    if (result == 0) {
      result = RunDetectionDialog(&detectedNow);
      if (result != 0)
        ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, owner);
    }
  }

readModeData:
  /* 6. From here on no detection is forced; the table is read again for good. */
  if (result != 0)
    goto done;
  State->ForceDetection = 0;
  if (ReadModeDataFile(detected, &detectedCount) != 0) {
    /* This detection's file cannot be read: the earlier one goes back in its place. */
    if (detectedNow)
      PutModeDataBack(logLine);
    ShowErrorMessage(STR_NO_SVGA_SUPPORT, owner);
    result = KELMARIS_FAILED;
    goto done;
  }
  /* This detection's file is read: the earlier one it replaces is no longer needed. */
  if (detectedNow)
    DropKeptModeData();

  /* 7. The host's modes that the hardware drives; a requested mode among them is
  **    settled without asking the host. */
  if (BuildOfferedModes(detected, offered, head, offeredCount, detectedCount) != 0 ||
      *offeredCount == 0) {
    WriteLogLine(HighResNotSupported);
    result = KELMARIS_FAILED;
  } else if (State->HasRequestedMode) {
    /* Against the offered host texts every shift meets every count: this test only
    ** decides whether the copy stays; MatchRequestedMode settles only on an entry whose
    ** three numbers equal the request's and that is offered. */
    if (IsModeSupported(State->RequestedMode, offered, *offeredCount) == 1) {
      /* 7.1 Matched exactly: the host is not asked. Otherwise the copy stays. */
      if (MatchRequestedMode(head, offered, offeredCount) == 1)
        *askHost = 0;
    } else {
      /* 7.2 Not offered: the host will be asked, in later calls too. */
      State->HasRequestedMode = 0;
      memset(State->RequestedMode, 0, sizeof(State->RequestedMode));
    }
  }

done:
  /* The lock is held until the mode data file is read: the next detection deletes it. */
  if (detectionLock != 0)
    CloseQueue(detectionLock);
  /* 8. */
  return result == 0 ? 0 : KELMARIS_FAILED;
}
