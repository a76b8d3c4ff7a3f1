/*
** Windowing services of the TALVEN machine, as the installation module calls them.
**
** Dialogs are built from templates in a module's compiled resources and run modally on
** the calling thread. Each thread that uses the windowing services has its own message
** queue; PostMessage may be called from any thread, SendMessage only on the thread that
** owns the window. A front end (terminal or script) shows the windows; the module does
** not know which one runs.
*/
#ifndef TALVEN_PLATFORM_WINDOW_SERVICES_H
#define TALVEN_PLATFORM_WINDOW_SERVICES_H

#include <stdint.h>

#include "platform/export.h"
#include "platform/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TvWindow;       /* window handle, 0 none */
typedef uint32_t TvAnchor;       /* per-thread anchor, 0 none */
typedef uint32_t TvHelpInstance; /* help instance, 0 none */
/* A message parameter: a number, or a pointer (the creation parameters of RunModalDialog).
** Pointer-sized, so 32 bits in the 32-bit build, whose interface it is. */
typedef uintptr_t TvMsgParam;

/* The desktop: parent and owner of every dialog the module runs. */
#define TV_DESKTOP ((TvWindow)1)

typedef uint32_t (*TvDialogProc)(TvWindow window, uint32_t message, TvMsgParam param1,
                                 TvMsgParam param2);

/* ---- Messages ------------------------------------------------------------------------- */

enum {
  TV_MSG_COMMAND = 0x0020,     /* param1 low 16 bits: push button id */
  TV_MSG_HELP = 0x0022,        /* help request from a help button or F1 */
  TV_MSG_CLOSE = 0x0029,       /* the user's close command */
  TV_MSG_INIT_DIALOG = 0x003B, /* sent once the dialog's controls exist */
  TV_MSG_USER = 0x1000         /* first message number left to applications */
};
/* Message numbers 0x01F0 to 0x01FF are never used by the system, so that a dialog may
** post itself messages there (for instance 500). */
enum { TV_MSG_RESERVED_FIRST = 0x01F0, TV_MSG_RESERVED_LAST = 0x01FF };

/* Requests to controls, sent with SendItemMessage. */
enum {
  TV_EM_SET_TEXT_LIMIT = 0x0143 /* entry field: param1 = greatest number of characters */
};

/* ---- Anchors, dialogs, messages --------------------------------------------------------- */

TV_API TvAnchor OpenAnchor(void);
TV_API TvResult CloseAnchor(TvAnchor anchor);

/* Builds dialog dialogId from module's resources (module 0: the host program) with the
** given parent and owner, sends TV_MSG_INIT_DIALOG, and runs the modal loop until
** DismissDialog. Returns the dismissal code, or 0xFFFF when the dialog cannot be built. */
TV_API uint32_t RunModalDialog(TvWindow parent, TvWindow owner, TvDialogProc procedure,
                               TvModule module, uint32_t dialogId, void* createParams);

/* Ends the dialog's modal loop with code; the dialog is hidden at once. */
TV_API TvResult DismissDialog(TvWindow dialog, uint32_t code);

/* Default handling: TV_MSG_CLOSE becomes the command for Cancel (2); TV_MSG_COMMAND of
** a push button dismisses the dialog with the button's id; everything else answers 0. */
TV_API uint32_t DefaultDialogProc(TvWindow window, uint32_t message, TvMsgParam param1,
                                  TvMsgParam param2);

/* Queues a message for the window's thread; may be called from any thread. */
TV_API TvResult PostMessage(TvWindow window, uint32_t message, TvMsgParam param1,
                            TvMsgParam param2);

/* Calls the window's procedure at once, on the window's own thread; returns its result. */
TV_API uint32_t SendMessage(TvWindow window, uint32_t message, TvMsgParam param1,
                            TvMsgParam param2);

/* ---- Windows and controls ---------------------------------------------------------------- */

TV_API TvWindow WindowFromId(TvWindow dialog, uint32_t controlId);
TV_API TvResult SetFocus(TvWindow window);

TV_API TvResult QueryScreenSize(int32_t* width, int32_t* height);

typedef struct TvWindowPos {
  int32_t x; /* from the screen's lower-left corner to the window's */
  int32_t y;
  int32_t width;
  int32_t height;
} TvWindowPos;

TV_API TvResult QueryWindowPos(TvWindow window, TvWindowPos* pos);

enum {
  TV_SWP_SIZE = 0x0001,
  TV_SWP_MOVE = 0x0002,
  TV_SWP_ZORDER = 0x0004,
  TV_SWP_SHOW = 0x0008,
  TV_SWP_HIDE = 0x0010,
  TV_SWP_ACTIVATE = 0x0080
};
#define TV_WINDOW_TOP ((TvWindow)3) /* insert-behind value: the top of the z-order */

TV_API TvResult SetWindowPos(TvWindow window, TvWindow behind, int32_t x, int32_t y, int32_t width,
                             int32_t height, uint32_t flags);
TV_API uint32_t IsWindowVisible(TvWindow window);

/* One pointer word kept per dialog. */
TV_API TvResult SetWindowData(TvWindow dialog, void* data);
TV_API void* GetWindowData(TvWindow dialog);

TV_API TvResult SetItemText(TvWindow dialog, uint32_t controlId, const char* text);
/* Copies at most limit - 1 characters and a NUL into buffer; returns the length copied. */
TV_API uint32_t QueryItemText(TvWindow dialog, uint32_t controlId, uint32_t limit, char* buffer);
TV_API uint32_t SendItemMessage(TvWindow dialog, uint32_t controlId, uint32_t message,
                                TvMsgParam param1, TvMsgParam param2);

/* Nonzero when the radio button is set. */
TV_API uint32_t QueryButtonCheck(TvWindow button);

enum { TV_ALARM_WARNING = 0, TV_ALARM_NOTE = 1, TV_ALARM_ERROR = 2 };
TV_API TvResult Alarm(uint32_t kind);

/* String id from module's string table (module 0: the host program), cut to
** bufferLength - 1 characters and a NUL. Returns the length; an unknown id gives "" and 0. */
TV_API uint32_t LoadString(TvAnchor anchor, TvModule module, uint32_t id, uint32_t bufferLength,
                           char* buffer);

/* ---- Message boxes ------------------------------------------------------------------------- */

enum {
  TV_MB_OK = 0x0000,
  TV_MB_OKCANCEL = 0x0001,
  TV_MB_HELP = 0x2000, /* adds a Help button */
  TV_MB_INFORMATION = 0x0030,
  TV_MB_CRITICAL = 0x0040,
  TV_MB_DEFBUTTON1 = 0x0000,
  TV_MB_DEFBUTTON2 = 0x0100,
  TV_MB_DEFBUTTON3 = 0x0200,
  TV_MB_APPLMODAL = 0x0000,
  TV_MB_SYSTEMMODAL = 0x1000,
  TV_MB_MOVEABLE = 0x4000
};
enum { TV_MBID_OK = 1, TV_MBID_CANCEL = 2, TV_MBID_ERROR = 0xFFFF };

/* Shows a box with the desktop as parent and returns the id of the button that closed
** it. windowId ties the box to help. */
TV_API uint32_t ShowMessageBox(TvWindow parent, TvWindow owner, const char* text, const char* title,
                               uint32_t windowId, uint32_t style);

/* ---- The standard open-file dialog ---------------------------------------------------------- */

typedef struct FileDialogRequest {
  uint32_t size;            /* 0: sizeof(FileDialogRequest) */
  uint32_t flags;           /* 4: TV_FDS_* */
  uint32_t userButton;      /* 8 */
  uint32_t result;          /* 12: written: 1 when the user chose OK */
  uint32_t sreturn;         /* 16 */
  const char* title;        /* 20 */
  const char* okButton;     /* 24 */
  void* hook;               /* 28 */
  const char* iType;        /* 32 */
  void* typeList;           /* 36 */
  const char* initialDrive; /* 40: "A:" */
  void* driveList;          /* 44 */
  TvModule module;          /* 48 */
  char fullFile[260];       /* 52: in the pattern ("*.*"), out the chosen file's full name */
  void* fileList;           /* 312 */
  uint32_t fileCount;       /* 316 */
  int16_t x;                /* 320 */
  int16_t y;                /* 322 */
  uint32_t reserved;        /* 324 */
} FileDialogRequest;

enum { TV_FDS_CENTER = 0x0001, TV_FDS_HELPBUTTON = 0x0008, TV_FDS_OPEN_DIALOG = 0x0100 };

/* Runs the open-file dialog over the machine's drives; returns a nonzero window handle
** when it was shown, 0 when it could not be. */
TV_API TvWindow ShowFileDialog(TvWindow parent, TvWindow owner, FileDialogRequest* request);

/* ---- Help -------------------------------------------------------------------------------------
 */

typedef struct HelpInitRecord {
  uint32_t size;            /* 0: sizeof(HelpInitRecord) */
  uint32_t returnCode;      /* 4: written by the help service, 0 success */
  const char* tutorial;     /* 8 */
  uint32_t helpTable;       /* 12: resource id form 0xFFFF0000 | id */
  TvModule helpTableModule; /* 16: 0 the host program */
  TvModule actionModule;    /* 20 */
  uint32_t acceleratorId;   /* 24 */
  uint32_t actionBarId;     /* 28 */
  const char* windowTitle;  /* 32 */
  uint32_t showPanelIds;    /* 36 */
  const char* library;      /* 40: DOS path of the help library */
} HelpInitRecord;

#define TV_RESOURCE_ID(id) (0xFFFF0000u | (uint32_t)(id))

TV_API TvHelpInstance CreateHelpInstance(TvAnchor anchor, HelpInitRecord* record);
TV_API TvResult AssociateHelpInstance(TvHelpInstance instance, TvWindow window);
TV_API TvResult DestroyHelpInstance(TvHelpInstance instance);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu && defined(__cplusplus)
static_assert(sizeof(TvMsgParam) == 4, "a message parameter is 32 bits in the 32-bit build");
static_assert(sizeof(FileDialogRequest) == 328, "FileDialogRequest is 328 bytes");
static_assert(offsetof(FileDialogRequest, flags) == 4, "flags");
static_assert(offsetof(FileDialogRequest, result) == 12, "result");
static_assert(offsetof(FileDialogRequest, title) == 20, "title");
static_assert(offsetof(FileDialogRequest, initialDrive) == 40, "initialDrive");
static_assert(offsetof(FileDialogRequest, fullFile) == 52, "fullFile");
static_assert(sizeof(HelpInitRecord) == 44, "HelpInitRecord is 44 bytes");
static_assert(offsetof(HelpInitRecord, returnCode) == 4, "returnCode");
static_assert(offsetof(HelpInitRecord, helpTable) == 12, "helpTable");
static_assert(offsetof(HelpInitRecord, helpTableModule) == 16, "helpTableModule");
static_assert(offsetof(HelpInitRecord, windowTitle) == 32, "windowTitle");
static_assert(offsetof(HelpInitRecord, library) == 40, "library");
#endif

#endif
