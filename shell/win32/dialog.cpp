#include "shell/win32/dialog.h"

#include <vector>

#include "platform/win32/message_box.h"
#include "platform/win32/win32_util.h"

namespace zup::win {

namespace {
// The dialog being opened: messages that arrive before WM_INITDIALOG (WM_SETFONT) belong to it.
Dialog* g_opening = nullptr;
}  // namespace

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

INT_PTR Dialog::run(HWND owner) {
    Dialog* outer = g_opening;
    g_opening = this;
    const INT_PTR result =
        DialogBoxParamW(instance(), platform::wide_text(name_).c_str(), owner, procedure, reinterpret_cast<LPARAM>(this));
    g_opening = outer;
    hwnd_ = nullptr;
    return result;
}

INT_PTR CALLBACK Dialog::procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    Dialog* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (self == nullptr) {
        self = message == WM_INITDIALOG ? reinterpret_cast<Dialog*>(lparam) : g_opening;
        if (self == nullptr) return FALSE;
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = dialog;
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
    std::vector<wchar_t> buffer(static_cast<size_t>(limit), 0);
    const UINT n = GetDlgItemTextW(hwnd_, id, buffer.data(), limit);
    return platform::utf8_text(buffer.data(), static_cast<int>(n));
}

void set_window_text(HWND window, const std::string& text) { SetWindowTextW(window, platform::wide_text(text).c_str()); }

std::string window_text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::string();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, 0);
    const int n = GetWindowTextW(window, buffer.data(), length + 1);
    return platform::utf8_text(buffer.data(), n);
}

int message_box(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return platform::message_box(owner, text, caption, type);
}

void wipe_control_text(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length > 0) {
        std::wstring filler(static_cast<size_t>(length), L'*');
        SetWindowTextW(control, filler.c_str());
    }
    SetWindowTextW(control, L"");
}

}  // namespace zup::win
