/*
** The Hardware Determination dialog (dialog 315) and its detection thread, which runs the
** detection script through the DOS command interpreter in a full-screen DOS session and
** ends the dialog with 0 (detection done) or 1 (detection failed).
*/
#ifndef KELMARIS_DETECTION_SESSION_H
#define KELMARIS_DETECTION_SESSION_H

#include <stdint.h>

#include "platform/window_services.h"

/* Stack of the detection thread, in bytes. */
enum { DETECTION_THREAD_STACK_SIZE = 8192 };

/* Window procedure of dialog 315. */
uint32_t DetectionDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                             TvMsgParam param2);

/* Thread procedure; detectionBlock is the address of Process.Detection. */
void DetectionThread(void* detectionBlock);

#endif
