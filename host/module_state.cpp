/*
** The module's global state and its initial values.
*/
#include "host/module_state.h"

#include <string.h>

static ModuleState LocalState;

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

/* Runs when the module is loaded into a process. */
__attribute__((constructor)) static void LoadModuleState(void) { InitModuleState(State); }
