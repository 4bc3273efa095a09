#include "shell/win32/uninstall_window.h"

#include <commctrl.h>

#include "resources/resource.h"
#include "shell/win32/dialog.h"

namespace zup::win {

namespace {

constexpr char kClassName[] = "ZupUninstallProgress";
constexpr int kWidth = 440, kHeight = 130;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // No closing while it removes: the run ends by itself.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

UninstallWindow::~UninstallWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
}

void UninstallWindow::begin(const std::string& title, size_t total) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance();
    window_class.hIcon = LoadIconA(instance(), MAKEINTRESOURCEA(IDI_APP));
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    RegisterClassA(&window_class);

    // The message font of the system, as the dialogs use it.
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        font_ = CreateFontIndirectA(&metrics.lfMessageFont);
    const HFONT font = font_ != nullptr ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, kWidth, kHeight};
    AdjustWindowRect(&frame, style, FALSE);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    window_ = CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, ("Removing " + title).c_str(), style,
                              (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                              width, height, nullptr, nullptr, instance(), nullptr);
    if (window_ == nullptr) return;
    const HWND heading = CreateWindowExA(0, "STATIC", ("Removing " + title + " from this computer.").c_str(),
                                         WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 16, 16, kWidth - 32, 20, window_,
                                         nullptr, instance(), nullptr);
    status_ = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 16, 44,
                              kWidth - 32, 20, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUninstallStatusId)),
                              instance(), nullptr);
    bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 16, 76, kWidth - 32, 20, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUninstallBarId)), instance(), nullptr);
    for (HWND control : {heading, status_})
        if (control != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageA(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    pump();
}

void UninstallWindow::removing(const std::string& name, size_t done) {
    if (window_ == nullptr) return;
    SetWindowTextA(status_, ("Removing " + name).c_str());
    SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    pump();
}

void UninstallWindow::finished(size_t removed, size_t kept) {
    if (window_ == nullptr) return;
    std::string text = "Done: " + std::to_string(removed) + (removed == 1 ? " entry" : " entries") + " removed";
    if (kept != 0) text += ", " + std::to_string(kept) + " kept";
    SetWindowTextA(status_, text.c_str());
    const LRESULT top = SendMessageA(bar_, PBM_GETRANGE, FALSE, 0);
    SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(top), 0);
    pump();
}

void UninstallWindow::pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace zup::win
