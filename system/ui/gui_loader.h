// The graphical front end, seen from libtalven: its object (libtalven-gui.so, beside
// libtalven.so) is loaded the first time a run chooses it, so that no other run needs the
// toolkit (docs/gui.md). libtalven writes its transcript and lends it the machine's DOS
// path rules for the open-file dialog.
#pragma once

#include <memory>
#include <string>

#include "system/ui/frontend_interface.h"
#include "system/ui/transcript.h"

namespace talven::ui {

// The graphical front end on the display; nothing, with a message in error, when its
// object cannot be loaded or there is no display it can open. transcript may write
// nowhere. One toolkit serves the whole process: a second call (a later run) reuses the
// windows' thread of the first.
std::shared_ptr<FrontEnd> MakeGuiFrontEnd(std::unique_ptr<Transcript> transcript,
                                          std::string& error);

}  // namespace talven::ui
