/*
** Ids of the module's resources and the messages its dialogs post: the one list that the
** resource script, the dialog procedures and the tests agree on.
*/
#ifndef KELMARIS_RESOURCE_IDS_H
#define KELMARIS_RESOURCE_IDS_H

#include "platform/window_services.h"

/* Dialog templates. */
enum { DLG_HARDWARE_DETERMINATION = 315, DLG_UTILITY_LOCATION = 316, DLG_UTILITY_CHOICE = 317 };

/* Controls. */
enum {
  ID_OK = 1,
  ID_CANCEL = 2,
  ID_HELP_BUTTON = 502,
  ID_UTILITY_ENTRY = 503,
  ID_INSTALL_DEFAULTS = 529,
  ID_INSTALL_UTILITY = 530,
  ID_LOCATE = 531
};

/* String table ids. */
enum {
  STR_NO_SVGA_SUPPORT = 0,
  STR_CANNOT_DETERMINE_HARDWARE = 1,
  STR_CANNOT_RESOLVE_MODULE = 2,
  STR_HIGH_RES_NOT_SUPPORTED = 3,
  STR_UTILITY_NOT_FOUND_TITLE = 4,
  STR_UTILITY_NOT_FOUND_FORMAT = 5,
  STR_ERROR_TITLE = 6,
  STR_MESSAGE_TITLE = 7,
  STR_HELP_WINDOW_TITLE = 8,
  STR_HELP_FAILURE_TITLE = 9,
  STR_HELP_NOT_AVAILABLE = 10,
  STR_FILE_DIALOG_TITLE = 11
};

/* Help table and window ids of boxes. */
enum {
  HELP_TABLE_ID = 900,
  WID_ERROR_BOX = 402,
  WID_UTILITY_NOT_FOUND_BOX = 1312,
  WID_HELP_FAILURE_BOX = 0
};

/* Messages a dialog posts to itself: PrivateMessage ends it (param1 = dismissal code),
** ResetEntryMessage resets the utility entry field. */
enum { PrivateMessage = TV_MSG_USER, ResetEntryMessage = 500 };

#endif
