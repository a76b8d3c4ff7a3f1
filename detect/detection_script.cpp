/*
** The writer of the detection script.
**
** The script has one of two forms. Without the monitor utility it is one line:
**     <path of SVGA.EXE> ON INIT
** With it (UtilityRequested nonzero) it is two lines, CR LF between them:
**     [CALL ]<UTILITY COMMAND>
**     <path of SVGA.EXE> ON
** "CALL " comes first when the upper-cased command contains ".BAT" anywhere, so that
** control returns to the script after a batch-file utility. There is no line end after
** the last line and no terminating zero in the file.
**
** Both lines are built in 260-byte buffers. A found path or a utility command that would
** not fit them is refused with TV_ERROR_BUFFER_OVERFLOW before the script is opened, so
** an earlier script stays as it was and the caller's command is not converted.
**
** The command goes into the script as one line: a command holding a line break (CR or LF)
** would put lines of its own into the script, and they would run as commands; DOS stops
** reading a batch file at its end-of-file byte (26, Ctrl-Z), so one of those would cut the
** tool's line off. Such a command is refused with TV_ERROR_INVALID_NAME, like a line too
** long. (A zero byte cannot be in it: it ends the text.) Every other byte is the command's
** own and goes into the line as written: a tab separates DOS arguments like a blank.
**
** Every write and the close are checked. A script that could not be written whole (a full
** disk) is deleted and the failure returned: DOS would run what there is of it, and a
** session that ran an empty script would end as if the tool had run.
*/
#include "detect/detection_script.h"

#include <stdlib.h>
#include <string.h>

#include "host/boot_drive.h"
#include "host/module_state.h"
#include "platform/os_services.h"

static const char ToolName[] = "SVGA.EXE";
static const char ToolArgumentOn[] = " ON";
static const char ToolArgumentInit[] = " INIT";
static const char CallPrefix[] = "CALL ";
static const char BatchExtension[] = ".BAT";
static const char LineEnd[] = "\r\n";

/* Lengths of the texts above, without their terminating zeros. */
enum {
  TOOL_ARGUMENT_ON_LENGTH = sizeof(ToolArgumentOn) - 1,
  TOOL_ARGUMENT_INIT_LENGTH = sizeof(ToolArgumentInit) - 1,
  CALL_PREFIX_LENGTH = sizeof(CallPrefix) - 1,
  LINE_END_LENGTH = sizeof(LineEnd) - 1
};

/* The byte at which DOS stops reading a batch file (Ctrl-Z). */
enum { BATCH_END_OF_FILE = 0x1A };

/* Nonzero when text contains ".BAT" in any mix of cases. The limit check needs the answer
** before the command may be converted in place. */
static uint32_t ContainsBatchExtension(const char* text) {
  size_t extensionLength = sizeof(BatchExtension) - 1;
  for (; *text != '\0'; text++) {
    size_t i = 0;
    while (i < extensionLength && text[i] != '\0') {
      char c = text[i];
      if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
      if (c != BatchExtension[i])
        break;
      i++;
    }
    if (i == extensionLength)
      return 1;
  }
  return 0;
}

/* Nonzero when text holds a byte that would end its line or the batch file early: CR, LF
** or the end-of-file byte. */
static uint32_t ContainsLineEnd(const char* text) {
  for (; *text != '\0'; text++) {
    if (*text == '\r' || *text == '\n' || *text == BATCH_END_OF_FILE)
      return 1;
  }
  return 0;
}

/* Writes length bytes: 0, or the write's code (TV_ERROR_DISK_FULL for a short write). */
static uint32_t WriteWhole(TvFile file, const char* text, uint32_t length) {
  uint32_t written = 0;
  uint32_t rc = WriteFile(file, text, length, &written);
  if (rc == 0 && written != length)
    rc = TV_ERROR_DISK_FULL;
  return rc;
}

/* Upper case in place; only a to z change, as DOS upper-cases a command line. */
static void ConvertToUpperCase(char* text) {
  for (; *text != '\0'; text++) {
    if (*text >= 'a' && *text <= 'z')
      *text = (char)(*text - 'a' + 'A');
  }
}

/* 0 when the found path and the utility command fit their 260-byte lines with what goes
** around them and a terminating zero; TV_ERROR_BUFFER_OVERFLOW otherwise. */
static uint32_t CheckLineLengths(const char* toolCommand, const char* utilityCommand) {
  size_t pathLength = strlen(toolCommand);
  if (State->UtilityRequested == 0) {
    /* path, " ON", " INIT", zero: at most 251 characters of path */
    if (pathLength + TOOL_ARGUMENT_ON_LENGTH + TOOL_ARGUMENT_INIT_LENGTH + 1 > TEXT_BUFFER_SIZE)
      return TV_ERROR_BUFFER_OVERFLOW;
    return 0;
  }
  /* path, " ON", zero: at most 256 characters of path */
  if (pathLength + TOOL_ARGUMENT_ON_LENGTH + 1 > TEXT_BUFFER_SIZE)
    return TV_ERROR_BUFFER_OVERFLOW;
  /* [CALL ] command, CR LF, zero: at most 252 characters with the prefix, 257 without */
  size_t lineLength = strlen(utilityCommand) + LINE_END_LENGTH + 1;
  if (ContainsBatchExtension(utilityCommand))
    lineLength += CALL_PREFIX_LENGTH;
  if (lineLength > TEXT_BUFFER_SIZE)
    return TV_ERROR_BUFFER_OVERFLOW;
  return 0;
}

uint32_t WriteDetectionScript(char* utilityCommand) {
  char toolCommand[TEXT_BUFFER_SIZE];
  char* utilityLine = NULL;
  TvFile file = 0;

  /* 1. Clear the tool command buffer and find the tool along "PATH". */
  memset(toolCommand, 0, sizeof(toolCommand));
  uint32_t rc = SearchPath("PATH", ToolName, toolCommand, sizeof(toolCommand));
  if (rc != 0)
    return rc;

  /* The lines must fit their buffers. Callers that set UtilityRequested always give a
  ** command; one that gives none is refused rather than followed into a null text. */
  if (State->UtilityRequested != 0 && utilityCommand == NULL)
    return TV_ERROR_INVALID_PARAMETER;
  rc = CheckLineLengths(toolCommand, utilityCommand);
  if (rc != 0)
    return rc;
  if (State->UtilityRequested != 0 && ContainsLineEnd(utilityCommand))
    return TV_ERROR_INVALID_NAME;

  /* 2. The script lives on the boot drive. */
  State->Literals.ScriptPath[0] = BootDriveLetter();

  /* The utility line buffer (step 5.2) is taken before the open, so that when it cannot
  ** be had the earlier script is still whole. */
  if (State->UtilityRequested != 0) {
    utilityLine = (char*)malloc(TEXT_BUFFER_SIZE);
    if (utilityLine == NULL)
      return TV_ERROR_NOT_ENOUGH_MEMORY;
    memset(utilityLine, 0, TEXT_BUFFER_SIZE);
  }

  /* 3. Create or replace the script. */
  rc = OpenFile(State->Literals.ScriptPath, TV_OPEN_CREATE_REPLACE, &file);
  if (rc != 0) {
    free(utilityLine);
    return rc;
  }

  /* 4. Both forms run the tool with ON. */
  strcat(toolCommand, ToolArgumentOn);

  if (State->UtilityRequested != 0) {
    /* 5.1 The command, upper-cased in the caller's own text. */
    ConvertToUpperCase(utilityCommand);
    /* 5.3 A batch file anywhere in the command is CALLed, so the script goes on after it. */
    if (strstr(utilityCommand, BatchExtension) != NULL)
      strcpy(utilityLine, CallPrefix);
    strcat(utilityLine, utilityCommand);
    /* 5.4 */
    strcat(utilityLine, LineEnd);
    /* 5.5 The utility line, then the tool line without a line end. */
    rc = WriteWhole(file, utilityLine, (uint32_t)strlen(utilityLine));
    if (rc == 0)
      rc = WriteWhole(file, toolCommand, (uint32_t)strlen(toolCommand));
    /* 5.6 */
    free(utilityLine);
  } else {
    /* 6. One line: the tool with ON INIT. */
    strcat(toolCommand, ToolArgumentInit);
    rc = WriteWhole(file, toolCommand, (uint32_t)strlen(toolCommand));
  }

  /* 7. A script not written whole is not left for DOS to run. */
  uint32_t closed = CloseFile(file);
  if (rc == 0)
    rc = closed;
  if (rc != 0)
    DeleteFile(State->Literals.ScriptPath);
  return rc;
}
