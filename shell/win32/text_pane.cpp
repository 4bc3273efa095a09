// The script's texts in a dialog's text control. Without a browser pane the control shows the
// plain-text form of the text.
#include "html/html_text.h"
#include "shell/win32/win_frontend.h"

namespace zup::win {

void show_text_in(HWND control, const std::string& html) {
    if (control == nullptr) return;
    ShowWindow(control, SW_SHOW);
    SetWindowTextA(control, plain_text_for_display(html).c_str());
}

}  // namespace zup::win
