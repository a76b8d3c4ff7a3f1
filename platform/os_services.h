/*
** Operating-system services of the TALVEN machine, as the installation module calls them.
**
** Every service returns 0 on success or a nonzero error code (TV_ERROR_*), and all of them
** are synchronous. The services are implemented by libtalven.so over the machine directory
** (see docs/machine.md); the module includes this header and links against that library.
**
** Paths are DOS paths ("C:\TALVEN\SVGATMP.BAT"): a drive letter, a colon and backslash-
** separated names, matched without regard to case. A path never reaches outside the
** folder of its drive.
*/
#ifndef TALVEN_PLATFORM_OS_SERVICES_H
#define TALVEN_PLATFORM_OS_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TvResult;   /* 0 success, else TV_ERROR_* */
typedef uint32_t TvFile;     /* open file handle, 0 none */
typedef uint32_t TvQueue;    /* open queue handle, 0 none */
typedef uint32_t TvModule;   /* loaded module handle; 0 is the host program itself */
typedef uint32_t TvThreadId; /* thread id, 0 none */

/* Error codes. The numbers follow the classic DOS and OS/2 numbering, so that a code
** logged by the module reads the way such codes always have. */
enum {
  TV_NO_ERROR = 0,
  TV_ERROR_INVALID_FUNCTION = 1,
  TV_ERROR_FILE_NOT_FOUND = 2,
  TV_ERROR_PATH_NOT_FOUND = 3,
  TV_ERROR_TOO_MANY_OPEN_FILES = 4,
  TV_ERROR_ACCESS_DENIED = 5,
  TV_ERROR_INVALID_HANDLE = 6,
  TV_ERROR_NOT_ENOUGH_MEMORY = 8,
  TV_ERROR_INVALID_DRIVE = 15,
  TV_ERROR_NOT_SAME_DEVICE = 17, /* a rename from one drive to another */
  TV_ERROR_NOT_READY = 21,       /* drive without a medium */
  TV_ERROR_SHARING_VIOLATION = 32,
  TV_ERROR_INVALID_PARAMETER = 87,
  TV_ERROR_BUFFER_OVERFLOW = 111, /* result does not fit the caller's buffer */
  TV_ERROR_DISK_FULL = 112,
  TV_ERROR_INVALID_NAME = 123,
  TV_ERROR_MOD_NOT_FOUND = 126,
  TV_ERROR_PROC_NOT_FOUND = 127,
  TV_ERROR_BAD_FORMAT = 193,       /* file is not a loadable module */
  TV_ERROR_ENVVAR_NOT_FOUND = 203, /* SearchPath: no such environment variable */
  TV_ERROR_FILENAME_EXCED_RANGE = 206,
  TV_ERROR_INVALID_PROCID = 303, /* no process of that id is running */
  TV_ERROR_QUE_NO_MEMORY = 330,
  TV_ERROR_QUE_EMPTY = 342,
  TV_ERROR_QUE_NAME_NOT_EXIST = 343,
  TV_ERROR_QUE_DUPLICATE = 332, /* a queue of that name exists */
  TV_ERROR_QUE_INVALID_HANDLE = 337,
  TV_ERROR_QUE_INVALID_NAME = 334,
  TV_ERROR_SMG_INVALID_LENGTH = 418, /* start request of a bad length */
  TV_ERROR_SMG_INVALID_SESSION_TYPE = 419,
  TV_ERROR_SMG_INVALID_RELATED_OPT = 420,
  TV_ERROR_SMG_INVALID_PARAMETER = 421,   /* any other field of the start request */
  TV_ERROR_SMG_START_IN_BACKGROUND = 457, /* started, but in the background */
  TV_ERROR_SMG_SESSION_NOT_STARTED = 460  /* the session backend could not run it */
};

/* ---- Drives and paths ---------------------------------------------------------------- */

/* Boot drive number: 1 for A:, 3 for C:. */
TV_API TvResult QueryBootDrive(uint32_t* driveNumber);

/* Hard-error pop-ups: with them on (the default), a probe of a drive without a medium
** shows the hard-error box before it fails; with them off it just fails. */
enum { TV_HARDERROR_OFF = 0, TV_HARDERROR_ON = 1 };
TV_API TvResult SetHardErrorPopups(uint32_t onOrOff);

/* 0 when the file or directory exists. */
TV_API TvResult QueryPathInfo(const char* path);

/* Searches the directories named by the DOS environment variable envName (for instance
** "PATH", a list separated by ';') for fileName, in their order; the current directory is
** not searched unless the variable names it. The full path found goes into buffer. */
TV_API TvResult SearchPath(const char* envName, const char* fileName, char* buffer,
                           uint32_t bufferLength);

/* Copies a file; the target is replaced when it exists. */
TV_API TvResult CopyFile(const char* source, const char* target);

TV_API TvResult DeleteFile(const char* path);

/* Renames a file within its drive (another folder of the drive may be named); a target
** that exists is replaced. One step: at no moment is neither name the file, nor does a
** replaced target go missing first. */
TV_API TvResult MoveFile(const char* source, const char* target);

/* Current directory of drive 1..26, without the drive and the leading backslash ("" for
** the root); NUL-terminated within bufferLength. */
TV_API TvResult QueryCurrentDir(uint32_t driveNumber, char* buffer, uint32_t bufferLength);

/* ---- Files ----------------------------------------------------------------------------- */

enum {
  /* Open an existing file for reading only, other openers not denied; fails when the
  ** file is absent. */
  TV_OPEN_READ_EXISTING = 1,
  /* Create the file, or replace it (size 0) when it exists; read and write access,
  ** other openers not denied, normal attributes, initial size 0. */
  TV_OPEN_CREATE_REPLACE = 2
};

TV_API TvResult OpenFile(const char* path, uint32_t kind, TvFile* file);
TV_API TvResult ReadFile(TvFile file, void* buffer, uint32_t count, uint32_t* actual);
TV_API TvResult WriteFile(TvFile file, const void* buffer, uint32_t count, uint32_t* actual);
TV_API TvResult CloseFile(TvFile file);
TV_API TvResult QueryFileSize(TvFile file, uint32_t* size);

/* ---- Modules --------------------------------------------------------------------------- */

/* Loads a module by bare name (a module already loaded in this process, then the DOS
** directories of the machine's libpath) or by DOS path. A module is never mapped twice:
** loading a loaded one counts one more load and returns its handle. On failure the name
** that failed is written into failName when failNameLength is not 0. */
TV_API TvResult LoadModule(char* failName, uint32_t failNameLength, const char* nameOrPath,
                           TvModule* module);

/* Address of an exported procedure, by ordinal (name none) or by name (ordinal 0). */
TV_API TvResult QueryProcAddress(TvModule module, uint32_t ordinal, const char* name,
                                 void** procedure);

/* Drops one load of a module; the last one unmaps it. */
TV_API TvResult FreeModule(TvModule module);

/* ---- Threads, time ---------------------------------------------------------------------- */

typedef void (*TvThreadProc)(void* argument);

/* Starts procedure(argument) on a new thread at once. The stack has stackSize bytes,
** raised only to the least the platform can run a thread on. */
TV_API TvResult CreateThread(TvThreadId* threadId, TvThreadProc procedure, void* argument,
                             uint32_t stackSize);

/* Ends the calling thread. */
TV_API void ExitThread(void);

/* Waits milliseconds; on the machine's virtual clock it only advances the clock. */
TV_API TvResult Sleep(uint32_t milliseconds);

typedef struct TvDateTime {
  uint8_t hours;
  uint8_t minutes;
  uint8_t seconds;
  uint8_t hundredths;
  uint8_t day;
  uint8_t month;
  uint16_t year;   /* full calendar year, e.g. 2026 */
  uint8_t weekday; /* 0 Sunday */
} TvDateTime;

TV_API TvResult GetDateTime(TvDateTime* dateTime);

/* ---- Queues ------------------------------------------------------------------------------ */

enum { TV_QUEUE_FIFO = 0 };

/* Creates the named queue ("\queues\name"); fails with TV_ERROR_QUE_DUPLICATE when a
** queue of that name exists anywhere on the machine. The system writes into it (for
** instance the termination notice of a related child session). */
TV_API TvResult CreateQueue(TvQueue* queue, uint32_t kind, const char* name);

/* Takes the first element; with wait 0 (TV_QUEUE_WAIT) it waits until one arrives, with
** TV_QUEUE_NOWAIT it fails with TV_ERROR_QUE_EMPTY when there is none. The element's data
** stay valid until the next ReadQueue or CloseQueue of the same queue; the caller
** releases nothing. */
enum { TV_QUEUE_WAIT = 0, TV_QUEUE_NOWAIT = 1 };
TV_API TvResult ReadQueue(TvQueue queue, uint32_t* requestWord, uint32_t* dataLength, void** data,
                          uint32_t wait);

TV_API TvResult CloseQueue(TvQueue queue);

/* ---- Sessions ----------------------------------------------------------------------------- */

/* The start request of a child session. Its field order and widths are fixed; in the
** 32-bit build it is exactly 60 bytes (see the static_asserts in the system). */
typedef struct SessionStartRequest {
  uint16_t length;             /* 0: sizeof(SessionStartRequest) */
  uint16_t related;            /* 2: 1 related child; its end is written to termQueue */
  uint16_t foreground;         /* 4: 0 foreground, 1 background */
  uint16_t trace;              /* 6: 0 */
  const char* title;           /* 8 */
  const char* program;         /* 12: DOS path of the program (the command interpreter) */
  const char* inputs;          /* 16: its command-line arguments */
  const char* termQueue;       /* 20: termination queue name, or none */
  const char* environment;     /* 24: 0, none given */
  uint16_t inheritance;        /* 28: 0 from the system shell */
  uint16_t sessionType;        /* 30: TV_SESSION_DOS_FULLSCREEN */
  const char* iconFile;        /* 32: 0 */
  uint32_t programHandle;      /* 36: 0 */
  uint16_t programControl;     /* 40: 0 */
  uint16_t initialX;           /* 42 */
  uint16_t initialY;           /* 44 */
  uint16_t initialWidth;       /* 46 */
  uint16_t initialHeight;      /* 48 */
  uint16_t reserved;           /* 50: 0 */
  const char* objectBuffer;    /* 52: 0 */
  uint32_t objectBufferLength; /* 56: 0 */
} SessionStartRequest;

enum {
  TV_SESSION_UNRELATED = 0,
  TV_SESSION_RELATED = 1,
  TV_SESSION_FOREGROUND = 0,
  TV_SESSION_BACKGROUND = 1,
  TV_SESSION_DOS_FULLSCREEN = 4,
  TV_SESSION_DOS_WINDOWED = 7
};

/* The element that the system writes to the termination queue of a related session when
** it ends, with request word 0. */
typedef struct TerminationNotice {
  uint16_t sessionId;
  uint16_t resultCode; /* 0 success */
} TerminationNotice;

/* Checks the request field by field, then starts the session. The session's id and
** process id are written to sessionId and processId. TV_ERROR_SMG_START_IN_BACKGROUND
** means that the session was started, in the background. */
TV_API TvResult StartSession(const SessionStartRequest* request, uint32_t* sessionId,
                             uint32_t* processId);

/* ---- Processes --------------------------------------------------------------------------- */

/* Who a process is. A process id alone is reused once its process has ended; together with
** the moment the process started and the boot of the system it runs in, it names one process
** for good. The layout is the same in every build. */
typedef struct TvProcessIdentity {
  uint32_t processId;
  uint32_t startTimeLow; /* when it started, in the system's clock ticks since its boot */
  uint32_t startTimeHigh;
  char bootId[40]; /* the boot of the system, "8a02d510-fb12-4ba9-9573-14d24159e8a5" */
} TvProcessIdentity;

/* The identity of the running process processId; 0 names the calling process. Fails with
** TV_ERROR_INVALID_PROCID when no process of that id is running. */
TV_API TvResult QueryProcessIdentity(uint32_t processId, TvProcessIdentity* identity);

/* ---- C heap ------------------------------------------------------------------------------- */

/* Usable size of a block of the process's C heap (malloc), so that host and module can
** agree on entry-name blocks. A null block has size 0. */
TV_API TvResult QueryBlockSize(const void* block, uint32_t* size);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu && defined(__cplusplus)
static_assert(sizeof(SessionStartRequest) == 60, "SessionStartRequest is 60 bytes");
static_assert(offsetof(SessionStartRequest, title) == 8, "title");
static_assert(offsetof(SessionStartRequest, program) == 12, "program");
static_assert(offsetof(SessionStartRequest, inputs) == 16, "inputs");
static_assert(offsetof(SessionStartRequest, termQueue) == 20, "termQueue");
static_assert(offsetof(SessionStartRequest, environment) == 24, "environment");
static_assert(offsetof(SessionStartRequest, inheritance) == 28, "inheritance");
static_assert(offsetof(SessionStartRequest, sessionType) == 30, "sessionType");
static_assert(offsetof(SessionStartRequest, iconFile) == 32, "iconFile");
static_assert(offsetof(SessionStartRequest, programHandle) == 36, "programHandle");
static_assert(offsetof(SessionStartRequest, programControl) == 40, "programControl");
static_assert(offsetof(SessionStartRequest, initialX) == 42, "initialX");
static_assert(offsetof(SessionStartRequest, reserved) == 50, "reserved");
static_assert(offsetof(SessionStartRequest, objectBuffer) == 52, "objectBuffer");
static_assert(offsetof(SessionStartRequest, objectBufferLength) == 56, "objectBufferLength");
static_assert(sizeof(TerminationNotice) == 4 && offsetof(TerminationNotice, resultCode) == 2,
              "TerminationNotice");
#endif

#if defined(__cplusplus)
static_assert(sizeof(TvProcessIdentity) == 52 && offsetof(TvProcessIdentity, bootId) == 12,
              "TvProcessIdentity");
#endif

#endif
