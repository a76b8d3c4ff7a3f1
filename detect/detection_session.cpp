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
** "AUTOEXEC.BAT" are copied aside before the session and put back after it, under the
** record of detect/startup_files.cpp, so that no way a run can end loses an original.
** Three things come in another order than the plain sequence would have them, each
** because the plain order can lose a file: the termination queue, whose name is held
** machine-wide, is created before the save and closed only after the put-back, so that
** two installations never save or put back over each other; a failed save stops the
** detection before the session; and a session whose end cannot be read leaves the copies
** for the next run instead of putting back files it may still change.
**
** Mode data. The mode data file an earlier run left is kept aside before the session and
** a new one must be there after it: a session that ends well without writing one is a
** failed detection, never an install from the file an earlier run left. When the
** detection fails, the kept file goes back (detect/kept_mode_data.cpp).
*/
#include "detect/detection_session.h"

#include <stdio.h>
#include <string.h>

#include "detect/detection_script.h"
#include "detect/kept_mode_data.h"
#include "detect/startup_files.h"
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

/* Room for the longest log line; the start-up files' lines are the longest. */
enum { LOG_LINE_SIZE = STARTUP_LOG_LINE_SIZE };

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

void DetectionThread(void* detectionBlock) {
  DetectionBlock* detection = (DetectionBlock*)detectionBlock;
  ModuleLiterals* literals = &State->Literals;
  char interpreterPath[TEXT_BUFFER_SIZE];
  char inputs[TEXT_BUFFER_SIZE];
  SessionStartRequest request;
  char logLine[LOG_LINE_SIZE];
  uint32_t result = 0;
  uint32_t saved = 0;
  uint32_t absent = 0;
  uint32_t kept = 0;
  uint32_t modeDataKept = 0;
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
      goto Post;
    }
  }

  /* 4. */
  literals->ScriptPath[0] = bootDrive;

  /* 8, taken before the save. The queue's name is held machine-wide, so creating it is
  ** the lock that lets one detection at a time touch the start-up files: a second
  ** installation that saved them now would save the first one's changed files over the
  ** originals. Without it nothing is touched. */
  rc = CreateQueue(&queue, TV_QUEUE_FIFO, TerminationQueueName);
  if (rc != 0) {
    result = rc;
    LogErrorCode(logLine, "CreateQueue error:rc=%ld", rc);
    goto Post;
  }

  /* 5. An earlier run that did not finish may have left originals in the copies: they go
  ** back before anything is saved over them. A copy that still cannot go back stays, and
  ** the utility does not run while it does, since a save would write over it. A record
  ** whose owner still runs is another installation's, which this one must not touch:
  ** that is the detection lock's error. */
  rc = RecoverStartupFiles(logLine, &kept);
  if (rc != 0) {
    result = rc;
    LogErrorCode(logLine, "Detection lock error:rc=%ld", rc);
    goto CloseTheQueue;
  }
  if (State->UtilityRequested != 0) {
    if (kept != 0) {
      result = TV_ERROR_ACCESS_DENIED;
      goto CloseTheQueue;
    }
    /* A save that fails (a full disk) stops the detection: the utility would change a
    ** file whose original is nowhere else. */
    rc = SaveStartupFiles(&saved, &absent, logLine);
    if (rc != 0) {
      result = rc;
      goto CloseTheQueue;
    }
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

  /* The mode data file that an earlier run left is kept aside, so that only a file this
  ** session writes can be read as its outcome, and goes back if the session writes none. */
  rc = SetModeDataAside(&modeDataKept, logLine);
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
      ** detection, so a mode data file left by an earlier run is not taken for this one.
      ** The session may still be running and changing the start-up files: putting them
      ** back now would not last, so their copies stay for the next run. */
      if (rc != 0) {
        result = rc;
        LogErrorCode(logLine, "ReadQueue error:rc=%ld", rc);
        KeepStartupFiles(saved, absent, rc, logLine);
        saved = 0;
        absent = 0;
        /* The session may still write its mode data file, over one that was put back. */
        if (modeDataKept)
          KeepModeDataAside(rc, logLine);
        modeDataKept = 0;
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
      } else if (QueryPathInfo(literals->ModeDataPath) != 0) {
        /* The session ended well but left no mode data: the tool did not run (an empty
        ** script, a program DOS could not start) or could not write its file. */
        result = TV_ERROR_FILE_NOT_FOUND;
        LogErrorCode(logLine, "SVGADATA.PMI error:rc=%ld", result);
      }
      break;
    }
  }

PutBack:
  /* A detection that failed has no new mode data: the earlier file goes back. */
  if (result != 0 && modeDataKept)
    PutModeDataBack(logLine);

  /* 12. Put back what was saved in this run; a copy goes only once it is back in place. A
  ** start-up file that was not there before the session goes again: its absence is what
  ** the user had. */
  PutBackStartupFiles(saved, absent, logLine);

CloseTheQueue:
  /* 11, after the put-back: the queue is the lock on the start-up files, and a second
  ** installation must not save them before they are back. */
  CloseQueue(queue);

Post:
  /* 13. The outcome, the thread's last word to the dialog. */
  PostMessage(detection->window, PrivateMessage, result != 0 ? 1 : 0, 0);

  /* 14. */
  ExitThread();
}
