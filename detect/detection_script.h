/*
** The detection script "C:\TALVEN\SVGATMP.BAT": the DOS batch file that the detection
** session runs. It starts the SVGA configuration tool, after the display adapter's
** monitor utility when UtilityRequested is set.
*/
#ifndef KELMARIS_DETECTION_SCRIPT_H
#define KELMARIS_DETECTION_SCRIPT_H

#include <stdint.h>

/* Writes the script afresh. utilityCommand (none = nullptr) is read only when
** UtilityRequested is set, and is then converted to upper case in place. Returns 0, or the
** error code of the search for "SVGA.EXE" or of the open of the script; a command or a
** found path too long for the script's 260-byte lines gives TV_ERROR_BUFFER_OVERFLOW and
** a missing line buffer TV_ERROR_NOT_ENOUGH_MEMORY, and a command holding CR, LF or the
** end-of-file byte 26 TV_ERROR_INVALID_NAME, in each case before anything is opened or
** converted. */
uint32_t WriteDetectionScript(char* utilityCommand);

#endif
