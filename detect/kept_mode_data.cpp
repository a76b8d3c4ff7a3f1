/*
** The mode data file "C:\TALVEN\SVGADATA.PMI" across a detection.
**
** The SVGA tool writes the file afresh in the session, and only a file that this session
** wrote may be read as its outcome. Deleting the earlier file before the session would
** make sure of that, but a detection that then fails (a tool that stops, a session that
** cannot start, a full disk) would leave the machine without the modes an earlier
** detection found, which an install that goes on with the mode data at hand needs. So the
** earlier file is renamed to the kept copy "C:\TALVEN\SVGADATA.OLD" instead, renamed back
** when the session gives no new file, and deleted once the install has read the new one.
**
** Each step is one rename or one delete, and a rename replaces its target in one step, so
** a run that ends at any moment (a kill, a crash) leaves the earlier file under one of the
** two names, never under neither:
**
**   before the session   SVGADATA.PMI                 the earlier file
**   set aside            SVGADATA.OLD                 the earlier file
**   session ran          SVGADATA.OLD, SVGADATA.PMI   the earlier file, and the session's
**   put back             SVGADATA.PMI                 the earlier file
**   new file read        SVGADATA.PMI, SVGADATA.OLD   the new file; then the copy goes
**
** A kept copy that a detection finds before its session is therefore always the good one:
** the file beside it, if any, is an interrupted session's, not known to be whole. The kept
** copy goes back over it before anything is set aside.
**
** All of it runs under the detection's locks (the termination queue, and DetermineModes'
** detection lock), so no second installation renames the files meanwhile.
*/
#include "detect/kept_mode_data.h"

#include <stdio.h>
#include <string.h>

#include "detect/startup_files.h"
#include "host/boot_drive.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "ui/messages.h"

static const char KeptLiteral[] = "C:\\TALVEN\\SVGADATA.OLD";

/* The mode data file's and the kept copy's paths on the boot drive. */
static const char* ModeDataPaths(char* keptPath) {
  char bootDrive = BootDriveLetter();
  strcpy(keptPath, KeptLiteral);
  keptPath[0] = bootDrive;
  State->Literals.ModeDataPath[0] = bootDrive;
  return State->Literals.ModeDataPath;
}

/* Logs the mode data file as not back in place, its earlier version in the kept copy. */
static void LogKept(char* logLine, uint32_t code, const char* filePath, const char* keptPath) {
  snprintf(logLine, STARTUP_LOG_LINE_SIZE, "Restore error:rc=%ld, %s not restored, copy kept in %s",
           (long)(int32_t)code, filePath, keptPath);
  WriteLogLine(logLine);
}

uint32_t SetModeDataAside(uint32_t* kept, char* logLine) {
  char keptPath[sizeof(KeptLiteral)];
  const char* filePath = ModeDataPaths(keptPath);
  *kept = 0;

  /* An interrupted run's kept copy is the good file: it goes back over whatever that run's
  ** session left. While it cannot, nothing is set aside (that would write over it). */
  uint32_t rc = MoveFile(keptPath, filePath);
  if (rc == 0) {
    snprintf(logLine, STARTUP_LOG_LINE_SIZE,
             "Restored %s from %s, left there by an interrupted installation", filePath, keptPath);
    WriteLogLine(logLine);
  } else if (rc != TV_ERROR_FILE_NOT_FOUND) {
    LogKept(logLine, rc, filePath, keptPath);
    return rc;
  }

  /* The earlier file, if there is one, becomes the kept copy. */
  rc = MoveFile(filePath, keptPath);
  if (rc == TV_ERROR_FILE_NOT_FOUND)
    return 0;
  if (rc != 0) {
    snprintf(logLine, STARTUP_LOG_LINE_SIZE, "SVGADATA.PMI error:rc=%ld", (long)(int32_t)rc);
    WriteLogLine(logLine);
    return rc;
  }
  *kept = 1;
  return 0;
}

void PutModeDataBack(char* logLine) {
  char keptPath[sizeof(KeptLiteral)];
  const char* filePath = ModeDataPaths(keptPath);
  /* No kept copy: there was no earlier file to keep. */
  uint32_t rc = MoveFile(keptPath, filePath);
  if (rc != 0 && rc != TV_ERROR_FILE_NOT_FOUND)
    LogKept(logLine, rc, filePath, keptPath);
}

void KeepModeDataAside(uint32_t code, char* logLine) {
  char keptPath[sizeof(KeptLiteral)];
  const char* filePath = ModeDataPaths(keptPath);
  LogKept(logLine, code, filePath, keptPath);
}

void DropKeptModeData(void) {
  char keptPath[sizeof(KeptLiteral)];
  ModeDataPaths(keptPath);
  DeleteFile(keptPath);
}
