/*
** Finding the module's own file, and creating its help instance.
**
** The file names and the help library path are texts of the shared module state
** (State->Literals): the cut of the bare name and the boot drive letter of the help path
** last for the life of the loaded module.
*/
#include "ui/resource_module.h"

#include <string.h>

#include "host/boot_drive.h"
#include "host/module_state.h"
#include "ui/resource_ids.h"

/* Drives searched for the module's file: 1 (A:) to 26 (Z:). */
enum { FIRST_DRIVE = 1, LAST_DRIVE = 26 };

/* The current directory is written into the path buffer from its fourth byte on, behind
** the drive letter, ':' and '\'. */
enum { DIR_OFFSET = 3, DIR_LENGTH = TEXT_BUFFER_SIZE - DIR_OFFSET };

static const char PathSeparator[] = "\\";

/* Style of the help failure box: moveable, information icon, one OK button, modal to the
** application. */
enum { HELP_FAILURE_STYLE = TV_MB_MOVEABLE | TV_MB_INFORMATION | TV_MB_OK | TV_MB_APPLMODAL };

/*
** The help window's title. The help service may keep the address it is given for as long
** as the instance lives, and an instance created without error lives until the process
** ends, so the title is kept in this process's own memory rather than on CreateHelp's
** stack. It is per process (not in the shared state) because it is an address handed to
** this process's help service.
*/
static char HelpWindowTitle[TEXT_BUFFER_SIZE];

uint32_t LoadResourceModule(TvModule* module) {
  char failName[TEXT_BUFFER_SIZE];
  char path[TEXT_BUFFER_SIZE];
  ModuleLiterals* literals = &State->Literals;
  size_t fileNameLength = strlen(literals->ModuleFileName);
  char* dot;
  uint32_t rc;
  uint32_t drive;

  /* 1. A drive without a medium makes an attempt fail instead of asking the user. */
  SetHardErrorPopups(TV_HARDERROR_OFF);

  /* 2. */
  memset(failName, 0, sizeof(failName));

  /* 3. The bare name: the first copy cut at its '.', once for the module's life. */
  dot = strchr(literals->ModuleBareName, '.');
  if (dot != 0) {
    *dot = '\0';
  }

  /* 4. By bare name, with no failure-name buffer. */
  rc = LoadModule(failName, 0, literals->ModuleBareName, module);

  /* 5. Otherwise from the current directory of every drive, A: to Z:, until one loads. */
  for (drive = FIRST_DRIVE; rc != 0 && drive <= LAST_DRIVE; drive++) {
    size_t length;
    size_t separator;

    /* 5.1, 5.2. The drive's current directory from the fourth byte on; a drive without
    ** one leaves that part empty. */
    memset(path, 0, sizeof(path));
    QueryCurrentDir(drive, path + DIR_OFFSET, DIR_LENGTH);

    /* 5.3. */
    path[0] = (char)(drive + 64);
    path[1] = ':';
    path[2] = '\\';

    /* 5.4. One separator, unless the path already ends in one (the root). A current
    ** directory of the greatest length leaves no room for the separator and the file
    ** name: no such path can be loaded, so that attempt fails without a load rather than
    ** overrun the buffer. */
    length = strlen(path);
    separator = path[length - 1] != '\\' ? 1 : 0;
    if (length + separator + fileNameLength + 1 > sizeof(path)) {
      rc = TV_ERROR_FILENAME_EXCED_RANGE;
      continue;
    }
    if (separator) {
      strcat(path, PathSeparator);
    }

    /* 5.5. The whole file name, from the second copy. */
    strcat(path, literals->ModuleFileName);

    /* 5.6. */
    rc = LoadModule(failName, sizeof(failName), path, module);
  }

  /* 6. Pop-ups on again, after a success by name as well. */
  SetHardErrorPopups(TV_HARDERROR_ON);

  /* 7. 0, or the error of the last attempt (drive Z:). */
  return rc;
}

void CreateHelp(TvHelpInstance* instance) {
  HelpInitRecord record;
  char failureTitle[TEXT_BUFFER_SIZE];
  char failureText[TEXT_BUFFER_SIZE];

  /* 1. The help anchor stays open for the life of the process. */
  Process.HelpAnchor = OpenAnchor();

  /* 2. String 8, "Display Driver Install Help". */
  LoadString(Process.HelpAnchor, State->ResourceModule, STR_HELP_WINDOW_TITLE,
             sizeof(HelpWindowTitle), HelpWindowTitle);

  /* 3. The boot drive letter over the first character of the library path. */
  State->Literals.HelpLibraryPath[0] = BootDriveLetter();

  /* 4. Help table 900 of module 0 (the host program), the library, the title. */
  memset(&record, 0, sizeof(record));
  record.size = sizeof(record);
  record.returnCode = 0;
  record.tutorial = 0;
  record.helpTable = TV_RESOURCE_ID(HELP_TABLE_ID);
  record.helpTableModule = 0;
  record.actionModule = 0;
  record.acceleratorId = 0;
  record.actionBarId = 0;
  record.windowTitle = HelpWindowTitle;
  record.showPanelIds = 0;
  record.library = State->Literals.HelpLibraryPath;
  *instance = CreateHelpInstance(Process.HelpAnchor, &record);

  /* 5. A handle and a zero return code: the help is ready. */
  if (*instance != 0 && record.returnCode == 0) {
    return;
  }

  /* 6. Otherwise tell the user, and drop a half-made instance. */
  LoadString(Process.HelpAnchor, State->ResourceModule, STR_HELP_FAILURE_TITLE,
             sizeof(failureTitle), failureTitle);
  LoadString(Process.HelpAnchor, State->ResourceModule, STR_HELP_NOT_AVAILABLE, sizeof(failureText),
             failureText);
  ShowMessageBox(TV_DESKTOP, TV_DESKTOP, failureText, failureTitle, WID_HELP_FAILURE_BOX,
                 HELP_FAILURE_STYLE);
  if (*instance != 0) {
    DestroyHelpInstance(*instance);
    *instance = 0;
  }
}
