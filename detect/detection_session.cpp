/*
** The Hardware Determination dialog and the detection thread.
**
** The dialog (315) has no buttons. Its initialisation waits 5000 ms and starts the
** detection thread, which runs the detection script through the DOS command interpreter
** in a related full-screen DOS session, waits on the termination queue for the session's
** end and posts PrivateMessage with 0 (done) or 1 (failed); the dialog ends with that code.
**
** The thread shares Process.Detection and State->UtilityRequested with the host's thread
** without a lock. The window is stored and UtilityRequested settled before the thread is
** created, and the thread's post is its last act, so each side only reads what the other
** finished writing.
**
** Start-up files. When the monitor utility runs in the script, "CONFIG.SYS" and
** "AUTOEXEC.BAT" are copied aside before the session and put back after it. A file is put
** back only when its copy was made in this run (a failed save leaves no copy to trust:
** an older one may still lie there), and a copy is deleted only after it was put back;
** a copy that could not be put back stays on disk, and the log says where.
*/
#include "detect/detection_session.h"

#include <stdio.h>
#include <string.h>

#include "detect/detection_script.h"
#include "host/boot_drive.h"
#include "host/module_state.h"
#include "platform/os_services.h"
#include "ui/messages.h"
#include "ui/placement.h"
#include "ui/resource_ids.h"

static const char InterpreterName[] = "COMMAND.COM";
static const char SessionTitle[] = "COMMAND.COM";
static const char TerminationQueueName[] = "\\queues\\kelmaris.que";
static const char InputsPrefix[] = "/C ";

/* Milliseconds the dialog stands before the detection starts. */
enum { DETECTION_START_DELAY = 5000 };

/* Room for the longest log line: "Restore error:rc=", a ten-digit code with its sign, and
** two patched paths of at most 31 characters each. */
enum { LOG_LINE_SIZE = 160 };

uint32_t DetectionDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                             TvMsgParam param2) {
  switch (message) {
    case TV_MSG_INIT_DIALOG: {
      /* 1.1 to 1.3: show the dialog centred, keep its window for the thread, and let the
      ** user read it before the screen switches to the DOS session. */
      CenterDialog(window);
      Process.Detection.window = window;
      Sleep(DETECTION_START_DELAY);
      /* 1.4, 1.5 */
      TvResult rc = CreateThread(&Process.DetectionThread, DetectionThread, &Process.Detection,
                                 DETECTION_THREAD_STACK_SIZE);
      if (rc != 0)
        PostMessage(window, PrivateMessage, 1, 0);
      return 0;
    }
    case TV_MSG_CLOSE:
      /* 2. The user's close command does not end the detection. */
      return 0;
    case PrivateMessage:
      /* 3. */
      DismissDialog(window, param1 & 0xFFFF);
      return 0;
    default:
      /* 4. */
      return DefaultDialogProc(window, message, param1, param2);
  }
}

/* Formats "<what> error:rc=<code>" with the code as a signed 32-bit number and logs it. */
static void LogErrorCode(char* logLine, const char* format, uint32_t code) {
  snprintf(logLine, LOG_LINE_SIZE, format, (long)(int32_t)code);
  WriteLogLine(logLine);
}

/* Puts one start-up file back from its copy. Nonzero when it was put back and the copy
** may go; otherwise the copy is the only one left and the failure is logged. */
static uint32_t PutBackStartupFile(char* logLine, const char* copyPath, const char* filePath) {
  TvResult rc = CopyFile(copyPath, filePath);
  if (rc == 0)
    return 1;
  snprintf(logLine, LOG_LINE_SIZE, "Restore error:rc=%ld, %s not restored, copy kept in %s",
           (long)(int32_t)rc, filePath, copyPath);
  WriteLogLine(logLine);
  return 0;
}

void DetectionThread(void* detectionBlock) {
  DetectionBlock* detection = (DetectionBlock*)detectionBlock;
  ModuleLiterals* literals = &State->Literals;
  char interpreterPath[TEXT_BUFFER_SIZE];
  char inputs[TEXT_BUFFER_SIZE];
  SessionStartRequest request;
  char logLine[LOG_LINE_SIZE];
  uint32_t result = 0;
  uint32_t configSaved = 0;
  uint32_t autoexecSaved = 0;
  TvQueue queue = 0;
  TvResult rc;

  /* 1. */
  memset(interpreterPath, 0, sizeof(interpreterPath));
  memset(inputs, 0, sizeof(inputs));
  memset(&request, 0, sizeof(request));
  memset(logLine, 0, sizeof(logLine));

  /* 2. */
  char bootDrive = BootDriveLetter();
  literals->InterpreterPath[0] = bootDrive;

  /* 3. The system's own interpreter first, else the first one along "PATH". Without one
  ** nothing has been saved and no session starts. */
  if (QueryPathInfo(literals->InterpreterPath) == 0) {
    strcpy(interpreterPath, literals->InterpreterPath);
  } else {
    rc = SearchPath("PATH", InterpreterName, interpreterPath, sizeof(interpreterPath));
    if (rc != 0) {
      result = rc;
      goto PutBack;
    }
  }

  /* 4. */
  literals->ScriptPath[0] = bootDrive;

  /* 5. Save the start-up files around the monitor utility, remembering which copies were
  ** made: only those are put back in step 12. */
  if (State->UtilityRequested != 0) {
    literals->ConfigSysPath[0] = bootDrive;
    literals->AutoexecPath[0] = bootDrive;
    literals->ConfigCopyPath[0] = bootDrive;
    literals->AutoexecCopyPath[0] = bootDrive;
    configSaved = CopyFile(literals->ConfigSysPath, literals->ConfigCopyPath) == 0;
    autoexecSaved = CopyFile(literals->AutoexecPath, literals->AutoexecCopyPath) == 0;
  }

  /* 6. */
  strcpy(inputs, InputsPrefix);
  strcat(inputs, literals->ScriptPath);

  /* 7. Everything not set here stays 0. */
  request.length = sizeof(SessionStartRequest);
  request.related = TV_SESSION_RELATED;
  request.foreground = TV_SESSION_FOREGROUND;
  request.title = SessionTitle;
  request.program = interpreterPath;
  request.inputs = inputs;
  request.termQueue = TerminationQueueName;
  request.sessionType = TV_SESSION_DOS_FULLSCREEN;

  /* 8. */
  rc = CreateQueue(&queue, TV_QUEUE_FIFO, TerminationQueueName);
  if (rc != 0) {
    result = rc;
    goto PutBack;
  }

  /* 9. The dialog keeps the focus while the session starts. */
  SetFocus(detection->window);
  rc = StartSession(&request, &detection->sessionId, &detection->processId);

  /* 10. A session started in the background is still a started session. */
  if (rc != 0 && rc != TV_ERROR_SMG_START_IN_BACKGROUND) {
    result = rc;
    LogErrorCode(logLine, "StartSession error:rc=%ld", rc);
  } else {
    for (;;) {
      /* 10.1 */
      uint32_t requestWord = 0;
      uint32_t dataLength = 0;
      void* data = NULL;
      rc = ReadQueue(queue, &requestWord, &dataLength, &data, TV_QUEUE_WAIT);
      /* 10.2 Without a notice the session's outcome is unknown; that counts as a failed
      ** detection, so a mode data file left by an earlier run is not taken for this one. */
      if (rc != 0) {
        result = rc;
        LogErrorCode(logLine, "ReadQueue error:rc=%ld", rc);
        break;
      }
      if (requestWord != 0)
        continue;
      /* 10.3 The first notice ends the wait, whichever session it names. */
      if (data == NULL || dataLength < sizeof(TerminationNotice)) {
        result = TV_ERROR_INVALID_PARAMETER;
        LogErrorCode(logLine, "Termination notice error:rc=%ld", result);
        break;
      }
      TerminationNotice notice;
      memcpy(&notice, data, sizeof(notice));
      if (notice.resultCode != 0) {
        result = (uint32_t)notice.resultCode;
        LogErrorCode(logLine, "SVGA.EXE error:rc=%ld", result);
      }
      break;
    }
  }

  /* 11. */
  CloseQueue(queue);

PutBack:
  /* 12. Put back what was saved in this run; a copy goes only once it is back in place. */
  uint32_t configBack = configSaved != 0 && PutBackStartupFile(logLine, literals->ConfigCopyPath,
                                                               literals->ConfigSysPath);
  uint32_t autoexecBack =
      autoexecSaved != 0 &&
      PutBackStartupFile(logLine, literals->AutoexecCopyPath, literals->AutoexecPath);
  if (autoexecBack)
    DeleteFile(literals->AutoexecCopyPath);
  if (configBack)
    DeleteFile(literals->ConfigCopyPath);

  /* 13. The outcome, the thread's last word to the dialog. */
  PostMessage(detection->window, PrivateMessage, result != 0 ? 1 : 0, 0);

  /* 14. */
  ExitThread();
}
