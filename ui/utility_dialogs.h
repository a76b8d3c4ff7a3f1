/*
** The two monitor-utility dialogs, and the same rule applied to a command line that the
** host passes for an unattended install.
**
**   dialog 317  UtilityChoiceDialogProc    defaults for the monitor, or the adapter's utility
**   dialog 316  UtilityLocationDialogProc  the utility's command line, typed or located
**
** Both are run with RunModalDialog from ResourceModule. The dismissal codes:
**   317: 0 go on with the detection, 1 do not
**   316: 1 script written for the utility, 0xFFFF script not written, 2 cancelled
*/
#ifndef KELMARIS_UTILITY_DIALOGS_H
#define KELMARIS_UTILITY_DIALOGS_H

#include <stdint.h>

#include "platform/window_services.h"

uint32_t UtilityChoiceDialogProc(TvWindow dialog, uint32_t message, TvMsgParam param1,
                                 TvMsgParam param2);

uint32_t UtilityLocationDialogProc(TvWindow dialog, uint32_t message, TvMsgParam param1,
                                   TvMsgParam param2);

/* Checks that the program part of commandLine (the text before its first blank) exists
** and has the detection script written for the whole line. 0 when the script was
** written, 1 otherwise. commandLine must be writable: the script writer upper-cases it. */
uint32_t RunUtilityFromCommand(char* commandLine, TvWindow owner);

#endif
