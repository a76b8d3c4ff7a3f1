/*
 * Fills in the box's fixed wording and buttons around the drive letter: 'A' gives "There is no
 * disk in drive A:."; showing it is left to the caller.
 */
#include "system/ui/hard_error_box.h"

namespace talven::ui {

MessageBoxView HardErrorBoxView(char drive) {
  MessageBoxView view;
  view.title = "Drive Not Ready";
  view.text = std::string("There is no disk in drive ") + drive +
              ":.\nPress Enter: the program that needs the drive is told that it is not "
              "ready.";
  view.style = TV_MB_OK | TV_MB_CRITICAL | TV_MB_SYSTEMMODAL;
  view.buttons = {TV_MBID_OK};
  view.defaultButton = TV_MBID_OK;
  return view;
}

}  // namespace talven::ui
