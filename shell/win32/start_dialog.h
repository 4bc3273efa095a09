#pragma once
#include <windows.h>

#include "shell/run_state.h"

namespace zup::win {

class WinFrontend;

// The modal start dialog; returns when it has ended.
void run_start_dialog(WinFrontend& frontend);
// The combo box shows the destination the preparation chose.
void show_destination(HWND dialog, const RunState& state);

}  // namespace zup::win
