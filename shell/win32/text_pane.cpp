// The script's texts in a dialog's text control.
#include "shell/win32/win_frontend.h"

namespace zup::win {

void show_text_in(HWND control, const std::string& html) {
    if (control == nullptr) return;
    ShowWindow(control, SW_SHOW);
    SetWindowTextA(control, html.c_str());
}

}  // namespace zup::win
