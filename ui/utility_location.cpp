/*
** Dialog 316, "Monitor Configuration/Selection Utility Location": the user types the
** command line of the display adapter's monitor utility, or locates the program with the
** open-file dialog. OK checks that the program exists and has the detection script
** written for the whole command line. RunUtilityFromCommand applies the same rule to a
** command line that the host gave, without a dialog.
**
** Every way out of the dialog passes through PrivateMessage, whose handling releases the
** dialog's record; so the record lives exactly from initialisation to dismissal.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "detect/detection_script.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "platform/window_services.h"
#include "ui/messages.h"
#include "ui/placement.h"
#include "ui/resource_ids.h"
#include "ui/utility_dialogs.h"

/* One per open dialog 316, kept in the dialog's window data word. */
typedef struct LocationDialogData {
  TvAnchor anchor;      /* opened at initialisation, closed at dismissal */
  char* notFoundTitle;  /* 260 bytes: string 4 */
  char* notFoundFormat; /* 260 bytes: string 5, "The file %s does not exist." */
  char* commandText;    /* 260 bytes: the entry field's text, on OK and on Locate */
  uint32_t cutAtBlank;  /* within one OK: the program part was cut at a blank */
} LocationDialogData;

/* The entry field takes at most this many characters, and is read with this limit. */
enum { ENTRY_TEXT_LIMIT = 250 };

/* The entry field's reset text, the open-file dialog's default drive and pattern. */
static const char ResetText[] = "A:\\";
static const char DefaultDrive[] = "A:";
static const char AllFilesPattern[] = "*.*";

/* The missing-program box: moveable, information icon, OK and Help, application modal. */
static const uint32_t NotFoundBoxStyle =
    TV_MB_MOVEABLE | TV_MB_INFORMATION | TV_MB_OK | TV_MB_HELP | TV_MB_APPLMODAL;

/* What stands in for the middle of a program part too long for the box's text. */
static const char Ellipsis[] = "...";

/*
** The program part of a command line: a fresh copy of the text before its first blank, or
** of the whole text when it has none. A text that begins with a blank gives an empty copy.
** *cutAtBlank tells whether a blank ended it. Returns none when the copy cannot be had.
*/
static char* TakeProgramPart(const char* text, uint32_t* cutAtBlank) {
  size_t length = 0;
  *cutAtBlank = 0;
  while (text[length] != '\0') {
    if (text[length] == ' ') {
      *cutAtBlank = 1;
      break;
    }
    length++;
  }
  char* part = (char*)malloc(length + 1);
  if (part == NULL) {
    return NULL;
  }
  memcpy(part, text, length);
  part[length] = '\0';
  return part;
}

/* Whether the named program exists. The hard-error pop-ups are off during the probe, so
** that a diskette drive without a diskette just reads as "missing". */
static uint32_t ProgramExists(const char* programPart) {
  SetHardErrorPopups(TV_HARDERROR_OFF);
  TvResult rc = QueryPathInfo(programPart);
  SetHardErrorPopups(TV_HARDERROR_ON);
  return rc == TV_NO_ERROR;
}

/*
** The missing-program text: format (string 5) with the program part in place of its %s,
** into text[TEXT_BUFFER_SIZE]. A program part too long for the buffer is shortened so that
** the box still names the file: its start, "...", and its end (the file's own name), the
** whole fitting the buffer exactly.
*/
static void FormatMissingProgramText(const char* format, const char* programPart, char* text) {
  /* The format with an empty name tells how much the fixed words take. */
  int fixedLength = snprintf(NULL, 0, format, "");
  size_t room = 0;
  if (fixedLength >= 0 && fixedLength < TEXT_BUFFER_SIZE - 1) {
    room = (size_t)(TEXT_BUFFER_SIZE - 1 - fixedLength);
  }

  char shortened[TEXT_BUFFER_SIZE];
  const char* name = programPart;
  size_t nameLength = strlen(programPart);
  if (nameLength > room && room > sizeof(Ellipsis) - 1) {
    /* Keep a little more of the end than of the start: the end is the file's own name. */
    size_t kept = room - (sizeof(Ellipsis) - 1);
    size_t head = kept / 2;
    size_t tail = kept - head;
    snprintf(shortened, sizeof(shortened), "%.*s%s%s", (int)head, programPart, Ellipsis,
             programPart + nameLength - tail);
    name = shortened;
  }
  /* snprintf cuts whatever still does not fit (a format longer than the buffer). */
  snprintf(text, TEXT_BUFFER_SIZE, format, name);
}

/* Releases the record, its buffers and its anchor; a record never made releases nothing. */
static void ReleaseLocationData(LocationDialogData* data) {
  if (data == NULL) {
    return;
  }
  TvAnchor anchor = data->anchor;
  free(data->notFoundTitle);
  free(data->notFoundFormat);
  free(data->commandText);
  free(data);
  if (anchor != 0) {
    CloseAnchor(anchor);
  }
}

/* Dialog initialisation. */
static uint32_t InitLocationDialog(TvWindow dialog) {
  /* 1. The dialog offers help when there is a help instance. */
  if (Process.HelpInstance != 0) {
    AssociateHelpInstance(Process.HelpInstance, dialog);
  }

  /* 2. The record with its three buffers; cutAtBlank 0; its own anchor. A record that
  ** cannot be had ends the dialog at once with 0xFFFF, the code of a dialog that could
  ** not be built, so that the caller does not go on. */
  LocationDialogData* data = (LocationDialogData*)calloc(1, sizeof(LocationDialogData));
  if (data != NULL) {
    data->notFoundTitle = (char*)malloc(TEXT_BUFFER_SIZE);
    data->notFoundFormat = (char*)malloc(TEXT_BUFFER_SIZE);
    data->commandText = (char*)malloc(TEXT_BUFFER_SIZE);
    data->cutAtBlank = 0;
  }
  if (data == NULL || data->notFoundTitle == NULL || data->notFoundFormat == NULL ||
      data->commandText == NULL) {
    ReleaseLocationData(data);
    SetWindowData(dialog, NULL);
    PostMessage(dialog, PrivateMessage, 0xFFFF, 0);
    return 0;
  }
  data->anchor = OpenAnchor();

  /* 3. The box's format and title, and the open-file dialog's title. */
  LoadString(data->anchor, State->ResourceModule, STR_UTILITY_NOT_FOUND_FORMAT, TEXT_BUFFER_SIZE,
             data->notFoundFormat);
  LoadString(data->anchor, State->ResourceModule, STR_UTILITY_NOT_FOUND_TITLE, TEXT_BUFFER_SIZE,
             data->notFoundTitle);
  LoadString(data->anchor, State->ResourceModule, STR_FILE_DIALOG_TITLE, TEXT_BUFFER_SIZE,
             State->FileDialogTitle);

  /* 4. The record lives in the dialog's window data word. */
  SetWindowData(dialog, data);

  /* 5. Centre and show. */
  CenterDialog(dialog);

  /* 6. The reset moves the focus to the entry field once the dialog is up. */
  PostMessage(dialog, ResetEntryMessage, 0, 0);
  return 0;
}

/* ResetEntryMessage: the entry field reads "A:\", takes 250 characters, has the focus. */
static uint32_t ResetEntryField(TvWindow dialog) {
  SendItemMessage(dialog, ID_UTILITY_ENTRY, TV_EM_SET_TEXT_LIMIT, ENTRY_TEXT_LIMIT, 0);
  SetItemText(dialog, ID_UTILITY_ENTRY, ResetText);
  SetFocus(WindowFromId(dialog, ID_UTILITY_ENTRY));
  return 0;
}

/* OK: check the named program and have the script written for the command line. */
static uint32_t ConfirmUtility(TvWindow dialog, LocationDialogData* data) {
  /* 1. Nothing is requested until the program is found. */
  State->UtilityRequested = 0;

  /* 2. The entry field's text. */
  QueryItemText(dialog, ID_UTILITY_ENTRY, ENTRY_TEXT_LIMIT, data->commandText);

  /* 3. The reset text, or too short to name a program: reset silently. */
  if (strcmp(data->commandText, ResetText) == 0 || strlen(data->commandText) <= 3) {
    PostMessage(dialog, ResetEntryMessage, 0, 0);
    return 0;
  }

  /* 4. The program part, the text before the first blank. A copy that cannot be had
  ** leaves the script unwritten: the user is told, as for a failed script write. */
  char* programPart = TakeProgramPart(data->commandText, &data->cutAtBlank);
  if (programPart == NULL) {
    ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, dialog);
    PostMessage(dialog, PrivateMessage, 0xFFFF, 0);
    return 0;
  }

  /* 5. Probe it with the hard-error pop-ups off. */
  if (!ProgramExists(programPart)) {
    /* 6. Missing: say so, and return to the reset state. */
    char text[TEXT_BUFFER_SIZE];
    FormatMissingProgramText(data->notFoundFormat, programPart, text);
    ShowMessageBox(TV_DESKTOP, dialog, text, data->notFoundTitle, WID_UTILITY_NOT_FOUND_BOX,
                   NotFoundBoxStyle);
    free(programPart);
    PostMessage(dialog, ResetEntryMessage, 0, 0);
    return 0;
  }

  /* 7. It exists: the script runs the whole command line, arguments included. */
  State->UtilityRequested = 1;
  uint32_t rc = WriteDetectionScript(data->commandText);
  if (rc != 0) {
    ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, dialog);
  }

  /* 8. Done: 1 when the script was written, 0xFFFF when it was not. */
  free(programPart);
  PostMessage(dialog, PrivateMessage, rc == 0 ? 1 : 0xFFFF, 0);
  return 0;
}

/* Locate: let the user pick the program in the open-file dialog. Nothing is probed. */
static uint32_t LocateUtility(TvWindow dialog, LocationDialogData* data) {
  /* 1. A fresh request. */
  FileDialogRequest request;
  memset(&request, 0, sizeof(request));
  request.size = sizeof(request);
  request.flags = TV_FDS_CENTER | TV_FDS_HELPBUTTON | TV_FDS_OPEN_DIALOG;
  request.title = State->FileDialogTitle;

  /* 2. The entry field's text. */
  QueryItemText(dialog, ID_UTILITY_ENTRY, ENTRY_TEXT_LIMIT, data->commandText);

  /* 3. The initial drive: "A:", or the entry's first non-blank character as the letter,
  ** taken as it stands. A fresh text every time, so an earlier Locate's drive never
  ** carries over. */
  char initialDrive[sizeof(DefaultDrive)];
  memcpy(initialDrive, DefaultDrive, sizeof(DefaultDrive));
  if (strcmp(data->commandText, ResetText) != 0) {
    const char* scan = data->commandText;
    while (*scan == ' ') {
      scan++;
    }
    if (*scan != '\0') {
      initialDrive[0] = *scan;
    }
  }
  request.initialDrive = initialDrive;

  /* 4. All files, to begin with. */
  memcpy(request.fullFile, AllFilesPattern, sizeof(AllFilesPattern));
  TvWindow shown = ShowFileDialog(TV_DESKTOP, dialog, &request);

  /* 5. Only a name the user confirmed goes into the entry field. */
  if (shown != 0 && request.result == 1) {
    SetItemText(dialog, ID_UTILITY_ENTRY, request.fullFile);
  }
  return 0;
}

/* PrivateMessage: release what the dialog holds and end it with the code. */
static uint32_t EndLocationDialog(TvWindow dialog, TvMsgParam code) {
  LocationDialogData* data = (LocationDialogData*)GetWindowData(dialog);
  SetWindowData(dialog, NULL);
  ReleaseLocationData(data);
  DismissDialog(dialog, code & 0xFFFF);
  return 0;
}

uint32_t UtilityLocationDialogProc(TvWindow dialog, uint32_t message, TvMsgParam param1,
                                   TvMsgParam param2) {
  switch (message) {
    case TV_MSG_INIT_DIALOG:
      return InitLocationDialog(dialog);

    case ResetEntryMessage:
      return ResetEntryField(dialog);

    case TV_MSG_COMMAND: {
      LocationDialogData* data = (LocationDialogData*)GetWindowData(dialog);
      /* A dialog whose record could not be made has its end posted already. */
      if (data == NULL) {
        return 0;
      }
      switch (param1 & 0xFFFF) {
        case ID_OK:
          return ConfirmUtility(dialog, data);
        case ID_LOCATE:
          return LocateUtility(dialog, data);
        case ID_CANCEL:
          PostMessage(dialog, PrivateMessage, 2, 0);
          return 0;
        default:
          /* No control sends another command; answering it here keeps the default
          ** handling from ending the dialog past PrivateMessage and its release. */
          return 0;
      }
    }

    case PrivateMessage:
      return EndLocationDialog(dialog, param1);

    default:
      return DefaultDialogProc(dialog, message, param1, param2);
  }
}

/* The same rule for the host's utility command, without a dialog: 0 when the script was
** written for the command line, 1 otherwise. */
uint32_t RunUtilityFromCommand(char* commandLine, TvWindow owner) {
  /* 1. Nothing is requested until the program is found. */
  State->UtilityRequested = 0;

  /* 2. Too short to name a program. */
  if (strlen(commandLine) <= 3) {
    return 1;
  }

  /* 3. The program part. */
  uint32_t cutAtBlank = 0;
  char* programPart = TakeProgramPart(commandLine, &cutAtBlank);
  if (programPart == NULL) {
    return 1;
  }

  /* 4. Probe it with the hard-error pop-ups off; the copy is done with. */
  uint32_t exists = ProgramExists(programPart);
  free(programPart);

  /* 5. Missing: no script, no message. */
  if (!exists) {
    return 1;
  }

  /* 6. It exists: the script runs the whole command line. (A line break in it is refused
  ** by the script writer, and shown as a script that cannot be written.) */
  State->UtilityRequested = 1;
  if (WriteDetectionScript(commandLine) != 0) {
    ShowErrorMessage(STR_CANNOT_DETERMINE_HARDWARE, owner);
    return 1;
  }
  return 0;
}
