#include "shell/win32/deploy.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "extract/extract.h"
#include "extract/listing.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "script/setup_script.h"
#include "platform/win32/win32_util.h"
#include "shell/localisation.h"
#include "shell/stub_extra_options.h"
#include "shell/win32/dialog.h"
#include "shell/win32/win_frontend.h"
#include "support/charset.h"
#include "support/errors.h"

namespace zup::win {

namespace {

constexpr char kSwitches[] =
    "Switches, at the front of the command line:\r\n"
    "\r\n"
    "/S or -s:  silent: no questions, the default destination\r\n"
    "-q:  as -s, with no window at all; a question is answered with Cancel\r\n"
    "-log=FILE:  every message line is written to FILE too\r\n"
    "/D=FOLDER:  install into FOLDER (last on the line; it may hold spaces)\r\n"
    "-d FOLDER:  the same, one word (quotes group spaces)\r\n"
    "--list:  list what the installer holds; nothing is installed\r\n"
    "--check:  decode every file and check it; nothing is written\r\n"
    "--info:  the version information, sizes and what the setup script does; nothing is installed\r\n"
    "--help or /?:  this text\r\n"
    "\r\n"
    "The rest of the command line (without /D= and -d) is handed to the installer's Setup program.\r\n"
    "\r\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error, 6 open error, "
    "8 out of memory, 9 create error, 255 cancelled.";

std::string first_word(const std::string& tail) {
    const size_t start = tail.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const size_t end = tail.find(' ', start);
    return tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A GUI program has no console of its own: the output goes to a redirected standard output, else
// to the console of the program that started this one, else nowhere (false).
bool console_output() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return true;
    using Attach = BOOL(WINAPI*)(DWORD);
    // Looked up at run time: systems before XP lack it.
    const auto attach = reinterpret_cast<Attach>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "AttachConsole")));
    if (attach == nullptr || !attach(static_cast<DWORD>(-1) /* ATTACH_PARENT_PROCESS */)) return false;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    // The prompt of the console's shell was already printed: start on a line of our own.
    platform::write_stdout("\r\n");
    return true;
}

// The listing's window: a message box would set the columns in its proportional font, where
// they do not line up and the header wraps. Here a read-only edit control in a fixed-pitch font,
// sized to the longest line (as far as the screen allows), with an OK button.
constexpr int kListingText = 100;
constexpr int kListingMargin = 10;

HFONT listing_font() {
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
}

void place_listing_controls(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    HWND ok = GetDlgItem(window, IDOK);
    RECT button{};
    GetWindowRect(ok, &button);
    const int button_width = button.right - button.left, button_height = button.bottom - button.top;
    const int button_top = client.bottom - kListingMargin - button_height;
    MoveWindow(GetDlgItem(window, kListingText), kListingMargin, kListingMargin, client.right - 2 * kListingMargin,
               button_top - 2 * kListingMargin, TRUE);
    MoveWindow(ok, client.right - kListingMargin - button_width, button_top, button_width, button_height, TRUE);
}

LRESULT CALLBACK listing_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        place_listing_controls(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) DestroyWindow(window);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void show_listing_window(const std::string& title, const std::string& text) {
    const HINSTANCE module = instance();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = listing_procedure;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = L"ZupListing";
    RegisterClassExW(&window_class);
    const HFONT font = listing_font();

    // The text's extent in that font: the window fits it, up to most of the screen.
    std::wstring wide = platform::wide_text(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    HDC screen = GetDC(nullptr);
    const HGDIOBJ old_font = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    int widest = 0, lines = 0;
    for (size_t start = 0; start <= wide.size(); ++lines) {
        size_t end = wide.find(L'\n', start);
        if (end == std::wstring::npos) end = wide.size();
        size_t length = end - start;
        if (length > 0 && wide[start + length - 1] == L'\r') --length;
        SIZE extent{};
        GetTextExtentPoint32W(screen, wide.c_str() + start, static_cast<int>(length), &extent);
        if (extent.cx > widest) widest = extent.cx;
        start = end + 1;
    }
    SelectObject(screen, old_font);
    ReleaseDC(nullptr, screen);

    const int button_width = 88, button_height = 26;
    RECT frame{0, 0, widest + 2 * kListingMargin + 12,
               lines * metrics.tmHeight + 3 * kListingMargin + button_height + 12};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int height = std::min<int>(frame.bottom - frame.top, (work.bottom - work.top) * 9 / 10);
    if (height < frame.bottom - frame.top) frame.right += GetSystemMetrics(SM_CXVSCROLL);
    const int width = std::min<int>(frame.right - frame.left, (work.right - work.left) * 9 / 10);
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, L"ZupListing", platform::wide_text(title).c_str(), style,
                                  work.left + (work.right - work.left - width) / 2,
                                  work.top + (work.bottom - work.top - height) / 2, width, height, nullptr, nullptr,
                                  module, nullptr);
    if (window == nullptr) {
        DeleteObject(font);
        message_box(nullptr, text, title, MB_ICONINFORMATION);
        return;
    }
    std::wstring shown;
    for (wchar_t c : wide) {
        if (c == L'\n' && (shown.empty() || shown.back() != L'\r')) shown += L'\r';
        shown += c;
    }
    // Scroll bars only where the screen cut the text.
    const DWORD scroll = (width < frame.right - frame.left ? WS_HSCROLL : 0) | (height < frame.bottom - frame.top ? WS_VSCROLL : 0);
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", shown.c_str(),
                                WS_CHILD | WS_VISIBLE | scroll | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                                    ES_AUTOVSCROLL,
                                0, 0, 10, 10, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListingText)), module,
                                nullptr);
    HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0,
                              button_width, button_height, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                              module, nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    place_listing_controls(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(ok);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Enter and Escape close it, as they close a message box.
        if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
            DestroyWindow(window);
            continue;
        }
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DeleteObject(font);
}

std::string program_name() {
    std::string name = platform::module_path();
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

enum class Inspection { list, check, info };

[[noreturn]] void inspect(Inspection kind) {
    WinFrontend& frontend = win_frontend();
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();
    reset_exit_code();
    state.module_path = platform::module_path();
    load_localisation(state.module_path);
    const bool to_console = console_output();
    std::string text;
    // Message lines (errors, the files checked) join the text instead of a dialog.
    frontend.capture_lines(&text);
    if (kind == Inspection::info) {
        text += installer_info(state.module_path);
    } else if (kind == Inspection::list) {
        ExtractOptions options;
        text += visible_text(archive_listing(state.module_path, options));
    } else {
        state.testing = true;
        state.extracting = true;
        const unsigned files = test_archive(state.module_path);
        state.extracting = false;
        if (exit_code() == 0 && state.run_status != RunStatus::running) set_exit_code(kExitUserBreak);
        if (exit_code() == 0) text += "All OK: " + std::to_string(files) + " files\r\n";
    }
    frontend.capture_lines(nullptr);
    wipe_password(state);
    if (to_console) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
            crlf += c;
        }
        platform::write_stdout(crlf);
    } else if (kind != Inspection::check && exit_code() == 0) {
        // The listing and the information are set in columns.
        show_listing_window(program_name(), text);
    } else {
        message_box(nullptr, text, program_name(), exit_code() == 0 ? MB_ICONINFORMATION : MB_ICONEXCLAMATION);
    }
    set_frontend(nullptr);
    platform::exit_process(exit_code());
}

// Whether path is folder or lies inside it (without case, either separator).
bool inside(const std::string& path, std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty() || path.size() < folder.size()) return false;
    if (lstrcmpiW(platform::wide_text(path.substr(0, folder.size())).c_str(), platform::wide_text(folder).c_str()) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '\\' || path[folder.size()] == '/';
}

bool under_program_files(const std::string& destination) {
    std::string full;
    if (!platform::full_path_name(destination, full)) full = destination;
    const std::string folders[] = {system_setup_actions().program_files_folder(), platform::get_environment("ProgramFiles"),
                                   platform::get_environment("ProgramFiles(x86)"), platform::get_environment("ProgramW6432")};
    for (const std::string& folder : folders)
        if (inside(full, folder)) return true;
    return false;
}

}  // namespace

void WinFrontend::offer_elevated_restart(const std::string& destination) {
    // An unattended run asks nothing; and a destination from the command line is what a restarted
    // copy gets, so it never offers again.
    if (state_.quiet || state_.silent_mode == 1 || !state_.target.empty() || !under_program_files(destination)) return;
    const std::string caption = main_window_ != nullptr ? window_text(main_window_) : std::string();
    const std::string question = "\"" + destination +
                                 "\"\nThis folder cannot be written without administrator rights.\n"
                                 "Restart the installer as administrator?";
    show_pending();
    if (message_box(main_window_, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The same command line, the destination added the way deployment tools give it.
    const std::wstring parameters = platform::wide_text(state_.command_tail + " /D=" + destination);
    const std::wstring file = platform::wide_text(state_.module_path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = main_window_;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Declined at the system's prompt, or no way to start it: the failure is shown as before.
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return;
    if (main_window_ != nullptr) ShowWindow(main_window_, SW_HIDE);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = kExitFatal;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    close_log();
    platform::exit_process(static_cast<int>(code));
}

void run_front_word() {
    const CommandLine command = parse_command_line(platform::command_line());
    if (command.help) {
        message_box(nullptr, kSwitches, program_name(), MB_ICONINFORMATION);
        platform::exit_process(0);
    }
    const std::string word = first_word(command.tail);
    if (word == "--list") inspect(Inspection::list);
    if (word == "--check") inspect(Inspection::check);
    if (word == "--info") inspect(Inspection::info);
}

}  // namespace zup::win
