/*
** Dialog 317, "Monitor Configuration/Selection Utility": before a detection the user
** chooses the defaults for the monitor (529) or the display adapter's own utility (530),
** which is located in dialog 316. The dismissal code tells the install flow whether to go
** on: 0 go on, 1 do not.
**
** The dialog keeps no record; it reads its radio buttons only when OK is pressed. It
** creates the help instance that both utility dialogs use; its Help button sends a help
** request that the help instance answers, so nothing here handles it.
*/
#include "detect/detection_script.h"
#include "host/module_state.h"
#include "platform/window_services.h"
#include "ui/messages.h"
#include "ui/placement.h"
#include "ui/resource_ids.h"
#include "ui/resource_module.h"
#include "ui/utility_dialogs.h"

/* Dialog initialisation. */
static uint32_t InitChoiceDialog(TvWindow dialog) {
  /* 1. A new help instance at every initialisation. */
  CreateHelp(&Process.HelpInstance);

  /* 2. Help for this dialog, when the instance could be made. */
  if (Process.HelpInstance != 0) {
    AssociateHelpInstance(Process.HelpInstance, dialog);
  }

  /* 3. Centre and show. */
  CenterDialog(dialog);

  /* 4. The first focus is the windowing system's choice. */
  return 0;
}

/* OK: act on the chosen option. */
static uint32_t ConfirmChoice(TvWindow dialog) {
  /* 1. Neither option set ends the dialog as "go on". */
  uint32_t outcome = 1;

  if (QueryButtonCheck(WindowFromId(dialog, ID_INSTALL_DEFAULTS)) != 0) {
    /* 2. The defaults: a script without a utility, also after an earlier utility run. */
    State->UtilityRequested = 0;
    if (WriteDetectionScript(NULL) != 0) {
      ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, dialog);
      outcome = 0xFFFF;
    }
  } else if (QueryButtonCheck(WindowFromId(dialog, ID_INSTALL_UTILITY)) != 0) {
    /* 3. The utility: dialog 316 writes the script, or fails (0xFFFF), or is cancelled
    ** (2). Its modal loop runs nested in this one. */
    outcome = RunModalDialog(TV_DESKTOP, TV_DESKTOP, UtilityLocationDialogProc,
                             State->ResourceModule, DLG_UTILITY_LOCATION, NULL);
  }
  /* 4. Neither set: the outcome stays 1. */

  /* 5. 1 ends the dialog with "go on", 0xFFFF with "do not"; after a cancelled dialog 316
  ** the dialog stays open with its buttons as they were. */
  if (outcome == 1) {
    PostMessage(dialog, PrivateMessage, 0, 0);
  } else if (outcome == 0xFFFF) {
    PostMessage(dialog, PrivateMessage, 1, 0);
  }
  return 0;
}

uint32_t UtilityChoiceDialogProc(TvWindow dialog, uint32_t message, TvMsgParam param1,
                                 TvMsgParam param2) {
  switch (message) {
    case TV_MSG_INIT_DIALOG:
      return InitChoiceDialog(dialog);

    case TV_MSG_COMMAND:
      switch (param1 & 0xFFFF) {
        case ID_OK:
          return ConfirmChoice(dialog);
        case ID_CANCEL:
          PostMessage(dialog, PrivateMessage, 1, 0);
          return 0;
        default:
          return 0;
      }

    case PrivateMessage:
      DismissDialog(dialog, param1 & 0xFFFF);
      return 0;

    default:
      return DefaultDialogProc(dialog, message, param1, param2);
  }
}
