/*
** The module's global state.
**
** ModuleState is the one instance for the whole machine: every process that has the
** module loaded sees and changes the same state, so nothing in it may be a pointer into
** one process's memory. The texts the module keeps (the copies of the host's requested
** mode and utility command, the file dialog title, the path literals that get the boot
** drive letter) are held as text in it.
**
** What cannot mean the same in two processes stays in ProcessState, one per process:
** the host's LogText callback, the help anchor and instance, and the detection block
** with its thread (window handles and threads belong to one process).
*/
#ifndef KELMARIS_MODULE_STATE_H
#define KELMARIS_MODULE_STATE_H

#include <stdint.h>

#include "modes/mode_table.h"
#include "platform/os_services.h"
#include "platform/window_services.h"

/* Text buffers are 260 bytes unless a caller says otherwise. */
enum { TEXT_BUFFER_SIZE = 260 };

/* The path literals and file names that the module patches in place. Each "C:\" path gets
** the boot drive letter over its first character before use; the change lasts for the
** life of the loaded module. */
typedef struct ModuleLiterals {
  char ScriptPath[32];       /* "C:\TALVEN\SVGATMP.BAT" */
  char ModeDataPath[32];     /* "C:\TALVEN\SVGADATA.PMI" */
  char InterpreterPath[32];  /* "C:\TALVEN\MDOS\COMMAND.COM" */
  char ConfigSysPath[32];    /* "C:\CONFIG.SYS" */
  char AutoexecPath[32];     /* "C:\AUTOEXEC.BAT" */
  char ConfigCopyPath[32];   /* "C:\TALVEN\CONFIG.DSP" */
  char AutoexecCopyPath[32]; /* "C:\TALVEN\AUTOEXEC.DSP" */
  char HelpLibraryPath[32];  /* "C:\TALVEN\HELP\BRENTHOL.HLP" */
  char ModuleBareName[16];   /* "KELMARIS.DLL", cut at its '.' by the first resource load */
  char ModuleFileName[16];   /* "KELMARIS.DLL", appended whole by the drive search */
} ModuleLiterals;

typedef struct ModuleState {
  uint32_t ForceDetection;   /* 1 at load: the first primary call always detects */
  uint32_t HighResCapable;   /* set by every BuildOfferedModes */
  uint32_t UtilityRequested; /* the adapter's utility runs before the SVGA tool */
  TvModule ResourceModule;   /* the module's own file, loaded for its resources; 0 none */

  /* The copy of the host's requestedMode; HasRequestedMode 0 means none. An empty text
  ** that is present counts as a requested mode. */
  uint32_t HasRequestedMode;
  char RequestedMode[TEXT_BUFFER_SIZE];

  /* The copy of the host's utilityCommand, a 260-byte block; HasUtilityCommand 0 means
  ** none. */
  uint32_t HasUtilityCommand;
  char UtilityCommand[TEXT_BUFFER_SIZE];

  ModeRecord DetectedModes[MODE_TABLE_RECORDS];
  ModeRecord OfferedModes[MODE_TABLE_RECORDS];

  char FileDialogTitle[TEXT_BUFFER_SIZE];

  ModuleLiterals Literals;
} ModuleState;

/* Dialog window, session id and process id shared by dialog 315 and the detection
** thread. */
typedef struct DetectionBlock {
  TvWindow window;
  uint32_t sessionId;
  uint32_t processId;
} DetectionBlock;

typedef struct ProcessState {
  LogTextFn LogText;           /* the latest entry point's host callback, or none */
  TvAnchor HelpAnchor;         /* opened by CreateHelp, never closed */
  TvHelpInstance HelpInstance; /* 0 none */
  DetectionBlock Detection;    /* shared with the detection thread */
  TvThreadId DetectionThread;  /* the detection thread's identity */
} ProcessState;

/* The one ModuleState (in the machine-wide shared segment once it is attached), and this
** process's ProcessState. */
extern ModuleState* State;
extern ProcessState Process;

/* Puts the initial values into a ModuleState: what holds when the module is first
** loaded anywhere on the machine. */
void InitModuleState(ModuleState* state);

/* Points State at the machine's one ModuleState, mapping it (and initialising it when this
** process is the first to have it) unless that is done already. Every entry point calls
** it first, for a process that loaded the module before its machine was known; where the
** state cannot be mapped the process goes on with a state of its own. The first entry
** point settles the choice: later calls keep the state it used. */
void AttachModuleState(void);

/* Gives the machine's state up: State points at the process's own state again, and the
** next entry point chooses afresh. */
void DetachModuleState(void);

#endif
