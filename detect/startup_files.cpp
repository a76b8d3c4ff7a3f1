/*
** Saving and putting back the system start-up files, and the record that lets a later run
** finish what an interrupted one left.
**
** The record lists, one name a line, the start-up files whose originals are in their
** copies. Its life, and why each step comes where it does:
**
**   1. Both saves are made first. A crash while a copy is written leaves no record: the
**      originals are still untouched, and a half-written copy is never put back.
**   2. The record is written before the DOS session starts, so from the moment the
**      monitor utility can change a file, the record says where its original is.
**   3. After the session each file is put back. Only when all are back does the record
**      go, and only then their copies. A copy that the record lists but that is missing
**      has nothing left to give and is passed over.
**   4. A copy that could not be put back stays, and so does the record: the next run puts
**      it back before it saves anything, and its save never writes over a listed copy.
**
** The record is never rewritten, only written whole once and deleted, so that a failed
** write can never drop a name from it.
*/
#include "detect/startup_files.h"

#include <stdio.h>
#include <string.h>

#include "host/boot_drive.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "ui/messages.h"

static const char RecordLiteral[] = "C:\\TALVEN\\STARTUP.DSP";
static const char ConfigSysName[] = "CONFIG.SYS";
static const char AutoexecBatName[] = "AUTOEXEC.BAT";
static const char RecordLineEnd[] = "\r\n";

/* Both names with their line ends, and a little room for a record that is not ours. */
enum { RECORD_SIZE = 64 };

/* The record's path on the boot drive. */
static void RecordPath(char* path) {
  strcpy(path, RecordLiteral);
  path[0] = BootDriveLetter();
}

/* The four start-up paths get the boot drive letter, as every "C:\" path does. */
static void PatchStartupPaths(void) {
  char bootDrive = BootDriveLetter();
  State->Literals.ConfigSysPath[0] = bootDrive;
  State->Literals.AutoexecPath[0] = bootDrive;
  State->Literals.ConfigCopyPath[0] = bootDrive;
  State->Literals.AutoexecCopyPath[0] = bootDrive;
}

/* The file and the copy of one start-up file. */
static void StartupPaths(uint32_t which, const char** filePath, const char** copyPath) {
  if (which == STARTUP_CONFIG_SYS) {
    *filePath = State->Literals.ConfigSysPath;
    *copyPath = State->Literals.ConfigCopyPath;
  } else {
    *filePath = State->Literals.AutoexecPath;
    *copyPath = State->Literals.AutoexecCopyPath;
  }
}

/* The bits the record lists; 0 when there is no record (or it lists nothing). *exists
** tells whether a record file is there at all. */
static uint32_t ReadRecord(uint32_t* exists) {
  char path[32];
  char text[RECORD_SIZE + 1];
  uint32_t actual = 0;
  uint32_t listed = 0;
  TvFile file = 0;

  RecordPath(path);
  *exists = 0;
  if (OpenFile(path, TV_OPEN_READ_EXISTING, &file) != 0)
    return 0;
  *exists = 1;
  memset(text, 0, sizeof(text));
  ReadFile(file, text, RECORD_SIZE, &actual);
  CloseFile(file);
  /* A zero byte would end the text early; the names are what counts. */
  for (uint32_t i = 0; i < actual; i++) {
    if (text[i] == '\0')
      text[i] = ' ';
  }
  if (strstr(text, ConfigSysName) != NULL)
    listed |= STARTUP_CONFIG_SYS;
  if (strstr(text, AutoexecBatName) != NULL)
    listed |= STARTUP_AUTOEXEC_BAT;
  return listed;
}

/* Writes the record whole: 0, or the code of the open or of a write that failed or fell
** short (a full disk). */
static uint32_t WriteRecord(uint32_t saved) {
  char path[32];
  char text[RECORD_SIZE];
  uint32_t written = 0;
  TvFile file = 0;

  memset(text, 0, sizeof(text));
  if (saved & STARTUP_CONFIG_SYS) {
    strcat(text, ConfigSysName);
    strcat(text, RecordLineEnd);
  }
  if (saved & STARTUP_AUTOEXEC_BAT) {
    strcat(text, AutoexecBatName);
    strcat(text, RecordLineEnd);
  }
  RecordPath(path);
  uint32_t rc = OpenFile(path, TV_OPEN_CREATE_REPLACE, &file);
  if (rc != 0)
    return rc;
  uint32_t length = (uint32_t)strlen(text);
  rc = WriteFile(file, text, length, &written);
  if (rc == 0 && written != length)
    rc = TV_ERROR_DISK_FULL;
  uint32_t closed = CloseFile(file);
  if (rc == 0)
    rc = closed;
  return rc;
}

static void DeleteRecord(void) {
  char path[32];
  RecordPath(path);
  DeleteFile(path);
}

/* Logs a start-up file that is not back in place. "copy kept in" is said only of a copy
** that is there to be found. */
static void LogNotRestored(char* logLine, uint32_t code, const char* filePath,
                           const char* copyPath) {
  const char* format = QueryPathInfo(copyPath) == 0
                           ? "Restore error:rc=%ld, %s not restored, copy kept in %s"
                           : "Restore error:rc=%ld, %s not restored, no copy left in %s";
  snprintf(logLine, STARTUP_LOG_LINE_SIZE, format, (long)(int32_t)code, filePath, copyPath);
  WriteLogLine(logLine);
}

/* Puts one start-up file back from its copy: nonzero when it is back. */
static uint32_t PutBackOne(char* logLine, uint32_t which) {
  const char* filePath;
  const char* copyPath;
  StartupPaths(which, &filePath, &copyPath);
  uint32_t rc = CopyFile(copyPath, filePath);
  if (rc == 0)
    return 1;
  LogNotRestored(logLine, rc, filePath, copyPath);
  return 0;
}

/* Deletes the copies of the files that are back: AUTOEXEC.DSP first, then CONFIG.DSP. */
static void DeleteCopies(uint32_t back) {
  if (back & STARTUP_AUTOEXEC_BAT)
    DeleteFile(State->Literals.AutoexecCopyPath);
  if (back & STARTUP_CONFIG_SYS)
    DeleteFile(State->Literals.ConfigCopyPath);
}

uint32_t RecoverStartupFiles(char* logLine) {
  uint32_t exists = 0;
  uint32_t kept = 0;
  uint32_t back = 0;

  PatchStartupPaths();
  uint32_t listed = ReadRecord(&exists);
  if (exists == 0)
    return 0;
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    const char* filePath;
    const char* copyPath;
    if ((listed & which) == 0)
      continue;
    StartupPaths(which, &filePath, &copyPath);
    /* A listed copy that is gone was put back and deleted before the run ended. */
    if (QueryPathInfo(copyPath) != 0)
      continue;
    if (PutBackOne(logLine, which)) {
      snprintf(logLine, STARTUP_LOG_LINE_SIZE,
               "Restored %s from %s, left there by an interrupted installation", filePath,
               copyPath);
      WriteLogLine(logLine);
      back |= which;
    } else {
      kept |= which;
    }
  }
  if (kept == 0)
    DeleteRecord();
  DeleteCopies(back);
  return kept;
}

uint32_t SaveStartupFiles(uint32_t* saved, char* logLine) {
  uint32_t rc = 0;

  PatchStartupPaths();
  *saved = 0;
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    const char* filePath;
    const char* copyPath;
    StartupPaths(which, &filePath, &copyPath);
    /* A file that is not there has nothing to save. */
    if (QueryPathInfo(filePath) != 0)
      continue;
    rc = CopyFile(filePath, copyPath);
    if (rc != 0) {
      snprintf(logLine, STARTUP_LOG_LINE_SIZE, "Save error:rc=%ld, %s not saved to %s",
               (long)(int32_t)rc, filePath, copyPath);
      WriteLogLine(logLine);
      /* What the failed copy left (a full disk leaves part of one) is no one's original. */
      DeleteFile(copyPath);
      break;
    }
    *saved |= which;
  }
  if (rc == 0 && *saved != 0) {
    rc = WriteRecord(*saved);
    if (rc != 0) {
      char path[32];
      RecordPath(path);
      snprintf(logLine, STARTUP_LOG_LINE_SIZE, "Save error:rc=%ld, %s not written",
               (long)(int32_t)rc, path);
      WriteLogLine(logLine);
      DeleteRecord();
    }
  }
  if (rc != 0) {
    /* The originals are untouched; the copies made here are not needed. */
    DeleteCopies(*saved);
    *saved = 0;
  }
  return rc;
}

void PutBackStartupFiles(uint32_t saved, char* logLine) {
  uint32_t back = 0;
  if (saved == 0)
    return;
  PatchStartupPaths();
  /* CONFIG.SYS first, then AUTOEXEC.BAT. */
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    if ((saved & which) != 0 && PutBackOne(logLine, which))
      back |= which;
  }
  if (back == saved)
    DeleteRecord();
  DeleteCopies(back);
}

void KeepStartupFiles(uint32_t saved, uint32_t code, char* logLine) {
  PatchStartupPaths();
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    const char* filePath;
    const char* copyPath;
    if ((saved & which) == 0)
      continue;
    StartupPaths(which, &filePath, &copyPath);
    LogNotRestored(logLine, code, filePath, copyPath);
  }
}
