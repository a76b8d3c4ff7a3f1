/*
** The system start-up files around the monitor utility: saved before the DOS session,
** put back after it, and never lost in between.
**
** A copy that holds an original is listed in the record file "C:\TALVEN\STARTUP.DSP",
** written once both saves are whole and before the session starts. The record goes only
** when no copy it lists is left; a copy goes only once it is back in place. So whatever
** ends a run (a kill of the host or of the session, a full disk, a session whose end
** cannot be read), the next detection on the machine finds the record and puts the
** originals back before it saves anything.
*/
#ifndef KELMARIS_STARTUP_FILES_H
#define KELMARIS_STARTUP_FILES_H

#include <stdint.h>

/* Which start-up files have their originals in their copies, as bits. */
enum { STARTUP_CONFIG_SYS = 1, STARTUP_AUTOEXEC_BAT = 2 };

/* Room for the longest line these functions log: a text of about 60 characters, a code
** and two patched paths of at most 31 characters each. */
enum { STARTUP_LOG_LINE_SIZE = 160 };

/* Puts back the originals that an interrupted run left in the copies its record lists,
** logging each. Returns the bits of the copies still kept (their put-back failed); the
** record stays while any is left. */
uint32_t RecoverStartupFiles(char* logLine);

/* Saves the start-up files that exist into their copies and writes the record. 0 and the
** saved files' bits in *saved; otherwise the code of the failed save (logged), and no copy
** made here is left: the originals were not touched. */
uint32_t SaveStartupFiles(uint32_t* saved, char* logLine);

/* Puts back the saved files. A copy is deleted once its file is back; the record once every
** copy is. A copy that cannot be put back is kept and logged. */
void PutBackStartupFiles(uint32_t saved, char* logLine);

/* Leaves the saved files in their copies for the next run to put back, and logs it: for a
** session whose end is not known, which may still change the files. */
void KeepStartupFiles(uint32_t saved, uint32_t code, char* logLine);

#endif
