// The hook every dialog procedure calls first: right-to-left layout and the translation table's
// captions, control texts and scale for the dialog.
#include "shell/localisation.h"
#include "shell/win32/dialog.h"

namespace zup::win {

namespace {

// How many controls of one dialog are translated and moved at most.
constexpr int kMaxDialogChildren = 512;

Rect rect_of(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

void translate_window_text(HWND window, const char* name) {
    const std::string text = window_text(window);
    // An empty text is left alone: its key is the dialog's scale entry.
    if (text.empty()) return;
    const std::string translated = translate(text, name, kTextKindDialog, kDialogTextCapacity);
    if (translated != text) set_window_text(window, translated);
}

}  // namespace

void localise_dialog(HWND dialog, const char* name) {
    const DialogScale scale = dialog_scale(name);
    RECT window{};
    RECT client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    const DialogLayout layout =
        dialog_layout(scale, rect_of(window), rect_of(client), GetSystemMetrics(SM_CYDLGFRAME));
    if (scale.scaling()) {
        const Rect size = scaled_dialog_size(layout, rect_of(client));
        SetWindowPos(dialog, nullptr, 0, 0, size.right, size.bottom, SWP_NOMOVE | SWP_NOZORDER);
    }
    translate_window_text(dialog, name);

    const HWND first = GetWindow(dialog, GW_CHILD);
    HWND child = first;
    for (int n = 0; child != nullptr && n < kMaxDialogChildren; ++n) {
        translate_window_text(child, name);
        if (scale.scaling()) {
            RECT r{};
            GetWindowRect(child, &r);
            const Rect place = scaled_child_rect(layout, rect_of(r));
            SetWindowPos(child, nullptr, place.left, place.top, place.width(), place.height(), SWP_NOZORDER);
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first) break;
    }
}

void dialog_hook(HWND dialog, UINT message, WPARAM, LPARAM, const char* name) {
    if (message == WM_SETFONT) {
        // The first message a dialog with a font gets: early enough for the layout to mirror.
        if (localisation().right_to_left)
            SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    } else if (message == WM_INITDIALOG) {
        localise_dialog(dialog, name);
    }
}

}  // namespace zup::win
