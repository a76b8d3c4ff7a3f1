/*
** The module's global state and its initial values.
**
** The one ModuleState of the machine lives in the machine-wide shared segment "KELMARIS":
** every process that has the module loaded maps it while it has the module loaded. The
** first of them (no other live process has it) finds it zeroed and puts the initial
** values in; the others find it as the last call left it. A process that dies gives it up
** like one that unloads the module, so a later first load never inherits what a killed
** process left behind.
**
** Until the segment is mapped (a process whose machine is not known yet when it loads the
** module), and where it cannot be mapped, the process works on a state of its own. Which
** of the two a process uses is settled by its first entry point: a process whose first
** call had to work on a state of its own keeps it while it has the module loaded, since
** that state holds what its calls have done (a cleared ForceDetection, a requested mode);
** a machine's state that turned up later would throw that away.
*/
#include "host/module_state.h"

#include <string.h>

#include "platform/shared_segment.h"

static const char StateSegmentName[] = "KELMARIS";

static ModuleState LocalState;
static uint32_t StateShared;
static uint32_t StateSettled; /* an entry point has run on State: it stays */

ModuleState* State = &LocalState;
ProcessState Process;

void InitModuleState(ModuleState* state) {
  memset(state, 0, sizeof(*state));
  state->ForceDetection = 1;

  ModuleLiterals* literals = &state->Literals;
  strcpy(literals->ScriptPath, "C:\\TALVEN\\SVGATMP.BAT");
  strcpy(literals->ModeDataPath, "C:\\TALVEN\\SVGADATA.PMI");
  strcpy(literals->InterpreterPath, "C:\\TALVEN\\MDOS\\COMMAND.COM");
  strcpy(literals->ConfigSysPath, "C:\\CONFIG.SYS");
  strcpy(literals->AutoexecPath, "C:\\AUTOEXEC.BAT");
  strcpy(literals->ConfigCopyPath, "C:\\TALVEN\\CONFIG.DSP");
  strcpy(literals->AutoexecCopyPath, "C:\\TALVEN\\AUTOEXEC.DSP");
  strcpy(literals->HelpLibraryPath, "C:\\TALVEN\\HELP\\BRENTHOL.HLP");
  strcpy(literals->ModuleBareName, "KELMARIS.DLL");
  strcpy(literals->ModuleFileName, "KELMARIS.DLL");
}

/* Maps the machine's state and points State at it, unless that is done already; on
** failure State stays as it is. */
static void MapModuleState(void) {
  void* base = NULL;
  uint32_t first = 0;

  if (StateShared)
    return;
  if (MapSharedSegment(StateSegmentName, sizeof(ModuleState), &base, &first) != 0)
    return;
  if (first) {
    InitModuleState((ModuleState*)base);
    SharedSegmentReady(StateSegmentName);
  }
  State = (ModuleState*)base;
  StateShared = 1;
}

void AttachModuleState(void) {
  if (StateSettled)
    return;
  MapModuleState();
  StateSettled = 1;
}

void DetachModuleState(void) {
  StateSettled = 0;
  if (!StateShared)
    return;
  State = &LocalState;
  StateShared = 0;
  UnmapSharedSegment(StateSegmentName);
}

/* Runs when the module is loaded into a process: the process's own state gets the initial
** values, and the machine's state is mapped when the machine is known. */
__attribute__((constructor)) static void LoadModuleState(void) {
  InitModuleState(&LocalState);
  MapModuleState();
}

/* Runs when the module is unloaded, or the process ends. */
__attribute__((destructor)) static void UnloadModuleState(void) {
  DetachModuleState();
}
