// The installation's own dialogs (315, 316, 317) as the terminal front end is handed them:
// views made from the templates compiled into this test program (module 0), placed in the
// middle of a 1024 x 768 screen as the module centres them.
#pragma once

#include <cstdint>

#include "system/ui/frontend_interface.h"

namespace terminal_test {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

// Every control visible and enabled, handles from 100 in template order, the focus on
// nothing (the dialog itself).
talven::ui::DialogView InstallationView(uint16_t dialogId);

// The index of the control with id in view (-1 when there is none).
int IndexOf(const talven::ui::DialogView& view, uint16_t id);

}  // namespace terminal_test
