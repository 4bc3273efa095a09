// The script's texts in a dialog's text control: a browser pane over the control shows them as
// a page, or the control itself shows their plain-text form. The run keeps two panes, the start
// dialog's and the license dialog's.
#include "resources/resource.h"
#include "shell/win32/dialog.h"
#include "shell/win32/html_pane.h"
#include "shell/win32/win_frontend.h"

namespace zup::win {

namespace {

HtmlPane& start_pane() {
    static HtmlPane pane;
    return pane;
}

HtmlPane& license_pane() {
    static HtmlPane pane;
    return pane;
}

}  // namespace

void show_text_in(HWND control, const std::string& html) {
    if (control == nullptr) return;
    HtmlPane& pane = GetDlgCtrlID(control) == IDC_LICENSE_TEXT ? license_pane() : start_pane();
    pane.show_text(instance(), control, html);
}

void destroy_start_pane() { start_pane().destroy_pane(); }

}  // namespace zup::win
