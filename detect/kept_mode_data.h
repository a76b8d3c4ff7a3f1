/*
** The mode data file across a detection: the file an earlier detection left is kept aside
** while the session runs, put back when the session gives no new one, and dropped once the
** install has read the new one (detect/kept_mode_data.cpp).
*/
#ifndef KELMARIS_KEPT_MODE_DATA_H
#define KELMARIS_KEPT_MODE_DATA_H

#include <stdint.h>

/* Before the session: an interrupted run's kept copy goes back first, then the mode data
** file is renamed to the kept copy. 0, with *kept 1 when a file was set aside (0 when
** there was none); otherwise the code of the rename that failed, logged, and the session
** is not to run. logLine holds STARTUP_LOG_LINE_SIZE bytes. */
uint32_t SetModeDataAside(uint32_t* kept, char* logLine);

/* After a session that failed or wrote no file, or a new file that cannot be read: the
** kept copy, if there is one, is renamed back over whatever the session left. A rename
** that fails is logged and leaves the copy for the next detection. */
void PutModeDataBack(char* logLine);

/* After a session whose end is not known, which may still write the file: the kept copy
** stays for the next detection, and the log says so. */
void KeepModeDataAside(uint32_t code, char* logLine);

/* Once the new file has been read: the kept copy is no longer needed. */
void DropKeptModeData(void);

#endif
