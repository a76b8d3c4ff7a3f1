/*
** The system start-up files around the monitor utility: saved before the DOS session,
** put back after it, and never lost in between.
**
** A copy that holds an original is listed in the record file "C:\TALVEN\STARTUP.DSP",
** written once both saves are whole and before the session starts, with its owner and the
** files that were not there (which go again at the put-back). The record goes only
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

/* Whether the record is there and its owner, another installation, still runs: its files
** are not an interrupted run's, and a detection now would work on them. */
uint32_t StartupRecordOwnerRuns(void);

/* Puts back the originals that an interrupted run left in the copies its record lists, and
** removes the files it lists as absent before it, logging each. 0 and in *kept the bits of
** the files still kept (their put-back failed; the record stays while any is left); or
** TV_ERROR_QUE_DUPLICATE, with nothing touched or logged, when the record's owner still
** runs. */
uint32_t RecoverStartupFiles(char* logLine, uint32_t* kept);

/* Saves the start-up files that exist into their copies, notes those that do not, and
** writes the record. 0, the saved files' bits in *saved and the absent ones' in *absent;
** otherwise the code of the failed save (logged), and no copy made here is left: the
** originals were not touched. */
uint32_t SaveStartupFiles(uint32_t* saved, uint32_t* absent, char* logLine);

/* Puts back the saved files and removes again the absent ones that the session made. A
** copy is deleted once its file is back; the record once every file is. A copy that cannot
** be put back is kept and logged, and so is a file that cannot be removed. */
void PutBackStartupFiles(uint32_t saved, uint32_t absent, char* logLine);

/* Leaves the saved files in their copies (and the absent ones to the record) for the next
** run, and logs it: for a session whose end is not known, which may still change them. */
void KeepStartupFiles(uint32_t saved, uint32_t absent, uint32_t code, char* logLine);

#endif
