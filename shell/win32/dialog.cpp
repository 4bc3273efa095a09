/*
 * Runs a modal dialog and routes its window messages to the object that opened it. run puts the
 * object in g_opening, the first message moves the pointer into the window's DWLP_USER slot, and
 * later messages find it there. g_opening is thus needed only between DialogBoxParamA and that
 * first message.
 */
#include "shell/win32/dialog.h"

#include <vector>

namespace zup::win {

namespace {
// The dialog being opened: messages that arrive before WM_INITDIALOG (WM_SETFONT) belong to it.
Dialog* g_opening = nullptr;
}  // namespace

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

INT_PTR Dialog::run(HWND owner) {
    Dialog* outer = g_opening;
    g_opening = this;
    const INT_PTR result = DialogBoxParamA(instance(), name_, owner, procedure, reinterpret_cast<LPARAM>(this));
    g_opening = outer;
    hwnd_ = nullptr;
    return result;
}

INT_PTR CALLBACK Dialog::procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    Dialog* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (self == nullptr) {
        self = message == WM_INITDIALOG ? reinterpret_cast<Dialog*>(lparam) : g_opening;
        if (self == nullptr) return FALSE;
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = dialog;
        // Cleared once claimed, so that a message of some other dialog cannot be tied to this
        // object.
        g_opening = nullptr;
    }
    dialog_hook(dialog, message, wparam, lparam, self->name_);
    switch (message) {
    case WM_INITDIALOG:
        return self->on_init();
    case WM_COMMAND:
        return self->on_command(LOWORD(wparam), HIWORD(wparam)) ? TRUE : FALSE;
    default:
        return self->on_message(message, wparam, lparam);
    }
}

std::string Dialog::item_text(int id, int limit) const {
    std::vector<char> buffer(static_cast<size_t>(limit), 0);
    const UINT n = GetDlgItemTextA(hwnd_, id, buffer.data(), limit);
    return std::string(buffer.data(), n);
}

void wipe_control_text(HWND control) {
    const int length = GetWindowTextLengthA(control);
    if (length > 0) {
        // The filler is as long as the text: a 5-character entry becomes "*****" first, then
        // empty.
        std::string filler(static_cast<size_t>(length), '*');
        SetWindowTextA(control, filler.c_str());
    }
    SetWindowTextA(control, "");
}

}  // namespace zup::win
