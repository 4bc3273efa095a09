#include "platform/win32/message_box.h"

#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {

HHOOK g_box_hook = nullptr;

// Wine makes a message box's text control exactly as wide as the advances of the widest line,
// and the last letter's ink can reach past its advance: the control cut it ("retry the
// installatio"). Half an average character more (of the system font: 4 pixels at 96 dpi) is
// room for it, and less than a space and the narrowest word, so no word comes up from the
// next line: the text still wraps where the box measured it.
LRESULT CALLBACK widen_box_text(int code, WPARAM wparam, LPARAM lparam) {
    const HWND text = code == HCBT_ACTIVATE ? GetDlgItem(reinterpret_cast<HWND>(wparam), 0xFFFF) : nullptr;
    if (text != nullptr) {
        RECT rect;
        GetClientRect(text, &rect);
        SetWindowPos(text, nullptr, 0, 0, rect.right + LOWORD(GetDialogBaseUnits()) / 2, rect.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Once: the box may be activated again later.
        UnhookWindowsHookEx(g_box_hook);
        g_box_hook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

int message_box(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    g_box_hook = SetWindowsHookExW(WH_CBT, widen_box_text, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, wide_text(text).c_str(), wide_text(caption).c_str(), type);
    if (g_box_hook != nullptr) UnhookWindowsHookEx(g_box_hook);
    g_box_hook = nullptr;
    return answer;
}

}  // namespace zup::platform
