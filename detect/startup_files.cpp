/*
** Saving and putting back the system start-up files, and the record that lets a later run
** finish what an interrupted one left.
**
** The record names its owner, then, one name a line, the start-up files whose originals
** are in their copies, and the ones that were not there before the run ("ABSENT
** CONFIG.SYS": their absence is the original, so a file the utility made goes again):
**
**   OWNER 4711 98765 8a02d510-fb12-4ba9-9573-14d24159e8a5
**   CONFIG.SYS
**   ABSENT AUTOEXEC.BAT
**
** (each line ended by CR LF). Its life, and why each step comes where it does:
**
**   1. Both saves are made first. A crash while a copy is written leaves no record: the
**      originals are still untouched, and a half-written copy is never put back. The
**      system makes a copy whole on disk before it answers (written aside, flushed and
**      renamed into place), so a copy the record names is never one a power loss cut.
**   2. The record is written before the DOS session starts, so from the moment the
**      monitor utility can change a file, the record says where its original is. Its
**      close flushes it to disk before the session starts. A record cut short (a power
**      loss while it was written) names less than was saved, but no session had run yet:
**      the originals are still in their places.
**   3. After the session each file is put back. Only when all are back does the record
**      go, and only then their copies. A copy that the record lists but that is missing
**      has nothing left to give and is passed over.
**   4. A copy that could not be put back stays, and so does the record: the next run puts
**      it back before it saves anything, and its save never writes over a listed copy.
**
** The owner (process id, start time and boot of the system, first in the record so that no
** record names a file without it) lets a later run tell an interrupted run's record from
** the record of a run that is still going: the detection lock keeps two runs apart, but a
** record whose owner still runs is never taken for an interrupted one, whatever else goes
** wrong. A record of an earlier build names no owner and counts as interrupted.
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
static const char OwnerWord[] = "OWNER ";
static const char AbsentWord[] = "ABSENT ";
static const char RecordLineEnd[] = "\r\n";

/* The owner line and four names with their line ends, and room for a record not ours. */
enum { RECORD_SIZE = 160 };

/* The record's reader and writer, and the look at its owner, hold their buffers only while
** they run: inlined into their callers, those buffers would stay on the detection thread's
** small stack during every log call the callers make, where the host's callback needs the
** room. */
#define OWN_FRAME __attribute__((noinline))

/* What a record says. */
typedef struct StartupRecord {
  uint32_t exists; /* a record file is there */
  uint32_t saved;  /* the files whose originals are in their copies */
  uint32_t absent; /* the files that were not there before the run */
  uint32_t hasOwner;
  TvProcessIdentity owner;
} StartupRecord;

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

/* The bit of a start-up file's name, 0 for any other text. */
static uint32_t StartupBit(const char* name) {
  if (strcmp(name, ConfigSysName) == 0)
    return STARTUP_CONFIG_SYS;
  if (strcmp(name, AutoexecBatName) == 0)
    return STARTUP_AUTOEXEC_BAT;
  return 0;
}

/* Takes one line of the record (its line end already cut off). */
static void ReadRecordLine(StartupRecord* record, const char* line) {
  if (strncmp(line, OwnerWord, sizeof(OwnerWord) - 1) == 0) {
    unsigned long processId = 0;
    unsigned long long started = 0;
    char bootId[sizeof(record->owner.bootId)];
    memset(bootId, 0, sizeof(bootId));
    if (sscanf(line + sizeof(OwnerWord) - 1, "%lu %llu %39s", &processId, &started, bootId) >= 2) {
      record->hasOwner = 1;
      record->owner.processId = (uint32_t)processId;
      record->owner.startTimeLow = (uint32_t)started;
      record->owner.startTimeHigh = (uint32_t)(started >> 32);
      memcpy(record->owner.bootId, bootId, sizeof(bootId));
    }
  } else if (strncmp(line, AbsentWord, sizeof(AbsentWord) - 1) == 0) {
    record->absent |= StartupBit(line + sizeof(AbsentWord) - 1);
  } else {
    record->saved |= StartupBit(line);
  }
}

/* Reads the record, if there is one. A line is taken only whole: a record cut short names
** what it holds whole (a last line without its line end counts when it is a whole name). */
OWN_FRAME static void ReadRecord(StartupRecord* record) {
  char path[32];
  char text[RECORD_SIZE + 1];
  uint32_t actual = 0;
  TvFile file = 0;

  memset(record, 0, sizeof(*record));
  RecordPath(path);
  if (OpenFile(path, TV_OPEN_READ_EXISTING, &file) != 0)
    return;
  record->exists = 1;
  memset(text, 0, sizeof(text));
  ReadFile(file, text, RECORD_SIZE, &actual);
  CloseFile(file);
  /* A zero byte would end the text early; the lines are what counts. */
  for (uint32_t i = 0; i < actual; i++) {
    if (text[i] == '\0')
      text[i] = ' ';
  }
  char* line = text;
  while (*line != '\0') {
    char* end = strpbrk(line, "\r\n");
    char* next = end != NULL ? end + strspn(end, "\r\n") : line + strlen(line);
    if (end != NULL)
      *end = '\0';
    ReadRecordLine(record, line);
    line = next;
  }
}

/* Writes the record whole, its owner (this process) first: 0, or the code of the look at
** this process, of the open or of a write or close that failed or fell short (a full
** disk). */
OWN_FRAME static uint32_t WriteRecord(uint32_t saved, uint32_t absent) {
  char path[32];
  char text[RECORD_SIZE];
  uint32_t written = 0;
  TvFile file = 0;
  TvProcessIdentity self;

  uint32_t rc = QueryProcessIdentity(0, &self);
  if (rc != 0)
    return rc;
  snprintf(text, sizeof(text), "%s%lu %llu %s%s", OwnerWord, (unsigned long)self.processId,
           ((unsigned long long)self.startTimeHigh << 32) | self.startTimeLow, self.bootId,
           RecordLineEnd);
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    if (((saved | absent) & which) == 0)
      continue;
    if (absent & which)
      strcat(text, AbsentWord);
    strcat(text, which == STARTUP_CONFIG_SYS ? ConfigSysName : AutoexecBatName);
    strcat(text, RecordLineEnd);
  }
  RecordPath(path);
  rc = OpenFile(path, TV_OPEN_CREATE_REPLACE, &file);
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

/* Whether the record's owner has gone: only then is its record an interrupted run's. A
** record without an owner was written by an earlier build. Where it cannot be told (the
** system does not answer), the owner counts as running and its files are left alone. */
OWN_FRAME static uint32_t RecordOwnerGone(const StartupRecord* record) {
  TvProcessIdentity self;
  TvProcessIdentity now;

  if (record->hasOwner == 0)
    return 1;
  if (QueryProcessIdentity(0, &self) != 0)
    return 0;
  /* The system has started again since: every process of that boot has ended. */
  if (strcmp(self.bootId, record->owner.bootId) != 0)
    return 1;
  /* This process's own earlier detection: it is over, since this one holds the lock. */
  if (self.processId == record->owner.processId &&
      self.startTimeLow == record->owner.startTimeLow &&
      self.startTimeHigh == record->owner.startTimeHigh)
    return 1;
  uint32_t rc = QueryProcessIdentity(record->owner.processId, &now);
  if (rc == TV_ERROR_INVALID_PROCID)
    return 1;
  if (rc != 0)
    return 0;
  /* The id given to another process since. */
  return now.startTimeLow != record->owner.startTimeLow ||
         now.startTimeHigh != record->owner.startTimeHigh;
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

/* Logs a start-up file that was not there before the run and that is there still. */
static void LogNotRemoved(char* logLine, uint32_t code, const char* filePath) {
  snprintf(logLine, STARTUP_LOG_LINE_SIZE,
           "Restore error:rc=%ld, %s not removed (there was none before the utility ran)",
           (long)(int32_t)code, filePath);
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

/* A start-up file that was not there before the run goes again, if the session made one:
** its absence is the original. *removed tells whether there was one. Nonzero when it is
** gone. */
static uint32_t RemoveOne(char* logLine, uint32_t which, uint32_t* removed) {
  const char* filePath;
  const char* copyPath;
  StartupPaths(which, &filePath, &copyPath);
  *removed = 0;
  uint32_t rc = DeleteFile(filePath);
  if (rc == TV_ERROR_FILE_NOT_FOUND)
    return 1;
  if (rc == 0) {
    *removed = 1;
    return 1;
  }
  LogNotRemoved(logLine, rc, filePath);
  return 0;
}

/* Deletes the copies of the files that are back: AUTOEXEC.DSP first, then CONFIG.DSP. */
static void DeleteCopies(uint32_t back) {
  if (back & STARTUP_AUTOEXEC_BAT)
    DeleteFile(State->Literals.AutoexecCopyPath);
  if (back & STARTUP_CONFIG_SYS)
    DeleteFile(State->Literals.ConfigCopyPath);
}

uint32_t StartupRecordOwnerRuns(void) {
  StartupRecord record;
  PatchStartupPaths();
  ReadRecord(&record);
  return record.exists != 0 && RecordOwnerGone(&record) == 0;
}

uint32_t RecoverStartupFiles(char* logLine, uint32_t* kept) {
  StartupRecord record;
  uint32_t back = 0;

  *kept = 0;
  PatchStartupPaths();
  ReadRecord(&record);
  if (record.exists == 0)
    return 0;
  /* A run that still goes on: its files are its own. */
  if (RecordOwnerGone(&record) == 0)
    return TV_ERROR_QUE_DUPLICATE;
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    const char* filePath;
    const char* copyPath;
    StartupPaths(which, &filePath, &copyPath);
    if (record.absent & which) {
      uint32_t removed = 0;
      if (RemoveOne(logLine, which, &removed) == 0) {
        *kept |= which;
      } else if (removed != 0) {
        snprintf(logLine, STARTUP_LOG_LINE_SIZE,
                 "Removed %s, which was not there before an interrupted installation", filePath);
        WriteLogLine(logLine);
      }
      continue;
    }
    if ((record.saved & which) == 0)
      continue;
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
      *kept |= which;
    }
  }
  if (*kept == 0)
    DeleteRecord();
  DeleteCopies(back);
  return 0;
}

uint32_t SaveStartupFiles(uint32_t* saved, uint32_t* absent, char* logLine) {
  uint32_t rc = 0;

  PatchStartupPaths();
  *saved = 0;
  *absent = 0;
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    const char* filePath;
    const char* copyPath;
    StartupPaths(which, &filePath, &copyPath);
    /* A file that is not there has nothing to save; its absence is put back. */
    if (QueryPathInfo(filePath) != 0) {
      *absent |= which;
      continue;
    }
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
  if (rc == 0) {
    rc = WriteRecord(*saved, *absent);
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
    *absent = 0;
  }
  return rc;
}

void PutBackStartupFiles(uint32_t saved, uint32_t absent, char* logLine) {
  uint32_t back = 0;
  if ((saved | absent) == 0)
    return;
  PatchStartupPaths();
  /* CONFIG.SYS first, then AUTOEXEC.BAT. A file that was not there before goes again. */
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    uint32_t removed = 0;
    if ((saved & which) != 0 && PutBackOne(logLine, which))
      back |= which;
    else if ((absent & which) != 0 && RemoveOne(logLine, which, &removed))
      back |= which;
  }
  if (back == (saved | absent))
    DeleteRecord();
  DeleteCopies(back & saved);
}

void KeepStartupFiles(uint32_t saved, uint32_t absent, uint32_t code, char* logLine) {
  PatchStartupPaths();
  for (uint32_t which = STARTUP_CONFIG_SYS; which <= STARTUP_AUTOEXEC_BAT; which <<= 1) {
    const char* filePath;
    const char* copyPath;
    StartupPaths(which, &filePath, &copyPath);
    if (saved & which)
      LogNotRestored(logLine, code, filePath, copyPath);
    else if ((absent & which) != 0 && QueryPathInfo(filePath) == 0)
      LogNotRemoved(logLine, code, filePath);
  }
}
