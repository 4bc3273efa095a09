#include "shell/win32/win_frontend.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "platform/console.h"
#include "platform/win32/win32_util.h"
#include "resources/resource.h"
#include "shell/progress.h"
#include "shell/run_flow.h"
#include "shell/win32/dialog.h"
#include "shell/win32/prompt_dialogs.h"
#include "shell/win32/start_dialog.h"
#include "support/charset.h"

namespace zup::win {

namespace {

constexpr COLORREF kErrorColour = RGB(160, 0, 0);
// The message area and the bar are brought up to date at most this often (milliseconds).
constexpr DWORD kRefreshMs = 100;
// Waiting window messages are handled at most this often while files are written.
constexpr DWORD kPumpMs = 15;
constexpr UINT_PTR kRefreshTimer = 0x5A55;

void CALLBACK refresh_on_timer(HWND, UINT, UINT_PTR, DWORD) { win_frontend().show_pending(); }
// The message area holds up to 4 MiB of text.
constexpr LPARAM kMessageAreaLimit = 0x400000;

// The message area's own window procedure, under the one below.
WNDPROC g_area_procedure = nullptr;

// A dialog selects all of an edit control it gives the focus to (the first control able to take
// it, when WM_INITDIALOG returns TRUE after a hidden run has already installed; Tab; on some
// systems the window's activation) when the control says it has a selection to set. The message
// area says it has none: nothing in it shows selected that the user did not select. The mouse
// and Ctrl+A select as before.
LRESULT CALLBACK message_area_procedure(HWND area, UINT message, WPARAM wparam, LPARAM lparam) {
    const bool wide = IsWindowUnicode(area) != FALSE;
    const LRESULT result = wide ? CallWindowProcW(g_area_procedure, area, message, wparam, lparam)
                                : CallWindowProcA(g_area_procedure, area, message, wparam, lparam);
    if (message == WM_GETDLGCODE) return result & ~static_cast<LRESULT>(DLGC_HASSETSEL);
    return result;
}

void keep_selection_on_focus(HWND area) {
    const LONG_PTR procedure = reinterpret_cast<LONG_PTR>(message_area_procedure);
    const bool wide = IsWindowUnicode(area) != FALSE;
    const LONG_PTR old = wide ? SetWindowLongPtrW(area, GWLP_WNDPROC, procedure)
                              : SetWindowLongPtrA(area, GWLP_WNDPROC, procedure);
    if (old != 0 && old != procedure) g_area_procedure = reinterpret_cast<WNDPROC>(old);
}

}  // namespace

WinFrontend& win_frontend() {
    static WinFrontend frontend(run_state());
    return frontend;
}

void install_rich_edit(HWND dialog, int id) {
    HWND old = GetDlgItem(dialog, id);
    if (old == nullptr) return;
    RECT rect;
    GetWindowRect(old, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE;
    // The Unicode class of rich edit 2.0 first: the 1.0 class keeps its text in the ANSI code
    // page, where names outside it become '?'.
    HWND rich = nullptr;
    for (const wchar_t* name : {L"RichEdit20W", L"RichEdit"}) {
        rich = CreateWindowExW(0, name, L"", style, rect.left, rect.top, rect.right - rect.left + 1,
                               rect.bottom - rect.top + 1, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               instance(), nullptr);
        if (rich != nullptr) break;
    }
    if (rich == nullptr) {
        // The dialog's edit control stays the message area.
        keep_selection_on_focus(old);
        return;
    }
    keep_selection_on_focus(rich);
    const LRESULT font = SendMessageA(dialog, WM_GETFONT, 0, 0);
    if (font != 0) SendMessageA(rich, WM_SETFONT, static_cast<WPARAM>(font), 0);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, kMessageAreaLimit);
    SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    DestroyWindow(old);
}

void WinFrontend::show_line(const std::string& text, bool error) {
    // Names and script texts may hold control characters: shown escaped, on a console (where
    // they would command it) and in the message area alike.
    if (captured_ != nullptr) {
        *captured_ += visible_text(text) + "\r\n";
        return;
    }
    if (state_.quiet) {
        platform::write_stdout(visible_text(text) + "\r\n");
        return;
    }
    // Lines that come when no start dialog exists (before it, or after it has gone) are dropped.
    if (main_window_ == nullptr) return;
    add_message_line(visible_text(text), error);
}

void WinFrontend::add_message_line(const std::string& text, bool emphasised) {
    if (!pending_.empty() && pending_.back().emphasised == emphasised)
        pending_.back().text += text + "\r\n";
    else
        pending_.push_back({text + "\r\n", emphasised});
    refresh_soon();
}

void WinFrontend::refresh_soon() {
    // The first line of a quiet moment shows at once; those right behind it wait for the batch.
    if (!ever_shown_ || GetTickCount() - shown_at_ >= kRefreshMs) {
        show_pending();
        return;
    }
    if (!timer_set_ && main_window_ != nullptr)
        timer_set_ = SetTimer(main_window_, kRefreshTimer, kRefreshMs, refresh_on_timer) != 0;
}

void WinFrontend::show_pending() {
    if (timer_set_) {
        if (main_window_ != nullptr) KillTimer(main_window_, kRefreshTimer);
        timer_set_ = false;
    }
    ever_shown_ = true;
    shown_at_ = GetTickCount();
    std::vector<PendingText> lines;
    lines.swap(pending_);
    if (main_window_ == nullptr) return;
    if (bar_pending_ >= 0 && bar_pending_ != bar_shown_) {
        SendDlgItemMessageW(main_window_, IDC_START_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(bar_pending_), 0);
        bar_shown_ = bar_pending_;
    }
    bar_pending_ = -1;
    if (lines.empty()) return;
    HWND area = GetDlgItem(main_window_, IDC_START_TEXT);
    if (area == nullptr) return;
    if (!area_in_use_) {
        // The first message takes the control back from the start dialog's browser pane.
        destroy_start_pane();
        ShowWindow(area, SW_SHOW);
        SendMessageA(area, EM_SETSEL, 0, -1);
        SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
        area_in_use_ = true;
    }
    for (const PendingText& run : lines) append_to_area(area, run.text, run.emphasised);
}

void WinFrontend::append_to_area(HWND area, const std::string& text, bool emphasised) {
    SendMessageA(area, EM_SETSEL, 100000000, 100000000);
    if (!emphasised) {
        // A batch of plain lines in one call (UTF-16: the names need not fit the ANSI code page).
        SendMessageW(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(platform::wide_text(text).c_str()));
        return;
    }
    CHARFORMATA normal{};
    normal.cbSize = sizeof(normal);
    SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&normal));
    CHARFORMATA format = normal;
    format.dwMask = CFM_BOLD | CFM_COLOR;
    format.dwEffects = (normal.dwEffects | CFE_BOLD) & ~static_cast<DWORD>(CFE_AUTOCOLOR);
    format.crTextColor = kErrorColour;
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    // The lines emphasised, the last line end plain again for what follows.
    const std::string lines = text.substr(0, text.size() - 2);
    SendMessageW(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(platform::wide_text(lines).c_str()));
    SendMessageA(area, EM_SETSEL, 100000000, 100000000);
    CHARFORMATA back = normal;
    back.dwMask = CFM_BOLD | CFM_COLOR;
    back.dwEffects = (normal.dwEffects & ~static_cast<DWORD>(CFE_BOLD)) | CFE_AUTOCOLOR;
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&back));
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void WinFrontend::set_main_window(HWND window) {
    if (window != main_window_) {
        if (main_window_ != nullptr && IsWindow(main_window_)) show_pending();
        timer_set_ = false;
        pending_.clear();
        bar_shown_ = bar_pending_ = -1;
    }
    main_window_ = window;
}

void WinFrontend::reset_message_area() {
    show_pending();
    area_in_use_ = false;
}

void WinFrontend::capture_lines(std::string* text) {
    show_pending();
    captured_ = text;
}

void WinFrontend::install_finished(bool) {
    show_pending();
    // The start dialog fills the bar itself at the end; a new Install starts from nothing.
    bar_shown_ = -1;
}

void WinFrontend::pump_one_message() {
    // Asked for every file and every piece of data: the queue is looked at now and then, and
    // then everything waiting in it is handled, so that the window keeps up all the same.
    const DWORD now = GetTickCount();
    if (now - pumped_at_ < kPumpMs) return;
    pumped_at_ = now;
    MSG message;
    for (int handled = 0; handled < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++handled) {
        if (message.message == WM_QUIT) {
            // Keep the quit request for the loop that owns it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WinFrontend::show_progress(uint64_t total, uint64_t done) {
    if (main_window_ != nullptr) {
        const int percent = static_cast<int>(percent_of(done, total));
        if (percent != bar_shown_ && percent != bar_pending_) {
            bar_pending_ = percent;
            refresh_soon();
        }
    }
    pump_one_message();
}

bool WinFrontend::write_retry_dialog(const std::string& message) {
    show_pending();
    const DWORD saved = GetLastError();
    const int answer = message_box(main_window_, message, load_text(kTextError), MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    SetLastError(saved);
    return answer == IDRETRY;
}

bool WinFrontend::next_volume_dialog(std::string& name) {
    show_pending();
    return run_next_volume_dialog(main_window_, name);
}

bool WinFrontend::password_dialog(const std::string& file_name, std::string& password) {
    show_pending();
    return run_password_dialog(main_window_, file_name, password);
}

int WinFrontend::replace_dialog(const ExistingFileInfo& info) {
    show_pending();
    return run_replace_dialog(main_window_, info);
}

bool WinFrontend::rename_dialog(std::string& name) {
    show_pending();
    return run_rename_dialog(main_window_, name);
}

bool WinFrontend::license_dialog(const std::string& caption, const std::string& text) {
    show_pending();
    return run_license_dialog(main_window_, side_bitmap_, caption, text);
}

bool WinFrontend::temp_mode_dialog(const std::string& question, const std::string& title) {
    show_pending();
    return message_box(main_window_, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WinFrontend::set_title(const std::string& title) {
    if (main_window_ != nullptr) set_window_text(main_window_, title);
}

void WinFrontend::begin_program_wait() {
    show_pending();
    hidden_for_program_ = main_window_ != nullptr && IsWindowVisible(main_window_);
    if (hidden_for_program_) ShowWindow(main_window_, SW_HIDE);
}

void WinFrontend::discard_one_message() {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) && message.message == WM_QUIT)
        PostQuitMessage(static_cast<int>(message.wParam));
}

void WinFrontend::end_program_wait() {
    if (hidden_for_program_ && main_window_ != nullptr) ShowWindow(main_window_, SW_SHOWNORMAL);
    hidden_for_program_ = false;
}

void WinFrontend::show_text(const std::string& html) {
    show_pending();
    if (main_window_ == nullptr) return;
    show_text_in(GetDlgItem(main_window_, IDC_START_TEXT), html);
    area_in_use_ = false;
}

bool WinFrontend::wait_for_install(std::string&) { return state_.silent_mode != 0; }

void WinFrontend::show_error_box(const std::string& text) {
    show_pending();
    if (state_.quiet) {
        platform::write_stdout(text + "\r\n");
        return;
    }
    if (state_.finished && main_window_ != nullptr) {
        set_window_text(GetDlgItem(main_window_, IDOK), load_text(kTextClose));
        EnableWindow(GetDlgItem(main_window_, IDOK), TRUE);
    }
    message_box(main_window_, text, load_text(kTextError), MB_ICONEXCLAMATION);
}

void WinFrontend::wait_until_closed() {
    show_pending();
    if (state_.quiet || main_window_ == nullptr) return;
    HWND dialog = main_window_;
    set_window_text(GetDlgItem(dialog, IDOK), load_text(kTextClose));
    // The button may have been disabled by the Install that the fatal error interrupted.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (state_.script_text.empty() && !state_.messages_shown) SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    // Wait for Close or Cancel without spinning: sleep until a message comes.
    while (state_.run_status != RunStatus::closed && IsWindow(dialog)) {
        WaitMessage();
        MSG message;
        while (state_.run_status != RunStatus::closed && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return;
            if (!IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
}

void WinFrontend::run_stages() {
    if (state_.quiet) {
        run_without_window();
        return;
    }
    const HINSTANCE module = instance();
    app_icon_ = LoadIconA(module, MAKEINTRESOURCEA(IDI_APP));
    side_bitmap_ = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_SIDE));
    // Either rich edit library registers the "RichEdit" class; without both the text area stays
    // a plain edit control.
    const HMODULE riched32 = LoadLibraryA("riched32.dll");
    const HMODULE riched20 = LoadLibraryA("riched20.dll");
    InitCommonControls();
    INITCOMMONCONTROLSEX controls{sizeof(controls), 0x7ff};
    InitCommonControlsEx(&controls);

    const bool shown = run_start_dialog(*this);

    if (riched32 != nullptr) FreeLibrary(riched32);
    if (riched20 != nullptr) FreeLibrary(riched20);
    if (app_icon_ != nullptr) DestroyIcon(app_icon_);
    if (side_bitmap_ != nullptr) DeleteObject(side_bitmap_);
    app_icon_ = nullptr;
    side_bitmap_ = nullptr;
    if (!shown) {
        // No window can be made here (a session without a desktop): the run goes on as with -q,
        // since nobody could answer a question or read a line in a window.
        state_.quiet = true;
        run_without_window();
    }
}

void WinFrontend::run_without_window() {
    // The stages one after the other, as a hidden run would go. A run that would wait for
    // Install installs nothing: nobody can press it.
    if (!prepare_stage(*this) || state_.run_status != RunStatus::running) return;
    if (starts_by_itself(state_))
        install_stage(*this, state_.destination);
    else
        state_.run_status = RunStatus::closed;
}

}  // namespace zup::win
