// The hook every dialog procedure calls first. Without a translation table the dialogs stay as
// the resources give them, so there is nothing to do yet.
#include "shell/win32/dialog.h"

namespace zup::win {

void dialog_hook(HWND, UINT, WPARAM, LPARAM, const char*) {}

}  // namespace zup::win
