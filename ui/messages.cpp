/*
** The error box and the log writer that the whole module shares.
*/
#include "ui/messages.h"

#include <stdio.h>
#include <string.h>

#include "host/module_state.h"
#include "ui/own_strings.h"
#include "ui/resource_ids.h"

/* Window id of every error box (help panel 1402), and its style: moveable, system-modal,
** critical-error icon, one OK button that is the default, no Help button. */
enum {
  ERROR_BOX_STYLE =
      TV_MB_MOVEABLE | TV_MB_SYSTEMMODAL | TV_MB_CRITICAL | TV_MB_OK | TV_MB_DEFBUTTON1
};

/* The title of the error box should even the image's own table give none. */
static const char FallbackErrorTitle[] = "SVGA Installation Error";

/*
** Loads string id of the resource module into buffer (TEXT_BUFFER_SIZE bytes). When the
** resource module gives no text (there is none: its file could not be loaded, or the
** secondary entry points run before any primary call loaded it; or the handle names a
** module this process has not loaded), the string comes from the table compiled into
** this image, which is the same table. Module 0 is never asked: it would be the host
** program's string table, whose ids mean something else. *inTable tells whether the
** table holds the id at all (an empty text is held: ids 12 to 15).
*/
static uint32_t LoadModuleString(TvAnchor anchor, uint32_t id, char* buffer, uint32_t* inTable) {
  uint32_t length = 0;
  *inTable = 1;
  if (State->ResourceModule != 0) {
    length = LoadString(anchor, State->ResourceModule, id, TEXT_BUFFER_SIZE, buffer);
  }
  if (length == 0) {
    length = LoadOwnString(id, TEXT_BUFFER_SIZE, buffer, inTable);
  }
  return length;
}

/* The message text: the string as the table gives it, an empty one included. Only an id
** that the table does not hold (a configuration reader's code may be any number) is named
** in a fixed text, so that such a box is never blank. */
static void LoadErrorText(TvAnchor anchor, uint32_t id, char* buffer) {
  uint32_t inTable = 1;
  if (LoadModuleString(anchor, id, buffer, &inTable) == 0 && inTable == 0) {
    snprintf(buffer, TEXT_BUFFER_SIZE, "SVGA installation error %u", (unsigned)id);
  }
}

static void LoadErrorTitle(TvAnchor anchor, char* buffer) {
  uint32_t inTable = 1;
  if (LoadModuleString(anchor, STR_ERROR_TITLE, buffer, &inTable) == 0) {
    strcpy(buffer, FallbackErrorTitle);
  }
}

void ShowErrorMessage(uint32_t stringId, TvWindow owner) {
  char message[TEXT_BUFFER_SIZE];
  char title[TEXT_BUFFER_SIZE];
  TvAnchor anchor;

  /* 1. The error sound comes before the box. */
  Alarm(TV_ALARM_ERROR);

  /* 2. An anchor of this call's own, whatever the thread holds already. */
  anchor = OpenAnchor();

  /* 3, 4. The message text and the title "SVGA Installation Error" (string 6). */
  LoadErrorText(anchor, stringId, message);
  LoadErrorTitle(anchor, title);

  /* 5. The box, with the desktop as parent; the button that closed it is not looked at. */
  ShowMessageBox(TV_DESKTOP, owner, message, title, WID_ERROR_BOX, ERROR_BOX_STYLE);

  /* 6. The text (not the title) goes to the log once the box is dismissed. */
  WriteLogLine(message);

  /* 7. */
  CloseAnchor(anchor);
}

void WriteLogLine(const char* text) {
  TvDateTime now;
  char stamp[32];
  LogTextFn logText;

  /* 1. Date and time; a failed query leaves zeros. */
  memset(&now, 0, sizeof(now));
  GetDateTime(&now);

  /* 2. " MM/DD/YYYY  HH:MM:SS ": the year prints with all its digits. */
  snprintf(stamp, sizeof(stamp), " %02u/%02u/%02u  %02u:%02u:%02u ", (unsigned)now.month,
           (unsigned)now.day, (unsigned)now.year, (unsigned)now.hours, (unsigned)now.minutes,
           (unsigned)now.seconds);

  /* 3. No callback, no log. */
  logText = Process.LogText;
  if (logText == 0) {
    return;
  }

  /* 4. Two calls: the stamp, then the text; the host makes them one line. */
  logText(stamp);
  logText(text);
}
