#include "platform/console.h"

#include <windows.h>

#include "base/secure_wipe.h"
#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {
// Windows runs the control handler on a thread of its own, so the flag is changed by interlocked
// calls.
volatile LONG g_interrupted = 0;

BOOL WINAPI on_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&g_interrupted, 1);
    // TRUE keeps the default handler from ending the process; other events, such as closing the
    // window, are passed on.
    return TRUE;
}

bool is_console(HANDLE h) {
    DWORD mode;
    // GetConsoleMode fails for files and pipes, which is how redirection is noticed.
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}
}  // namespace

bool stdin_is_terminal() { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }
bool stdout_is_terminal() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }
bool stderr_is_terminal() { return is_console(GetStdHandle(STD_ERROR_HANDLE)); }

namespace {
// The texts are UTF-8: a console is given them as UTF-16, whatever its code page, and a pipe or
// a file gets the UTF-8 bytes.
void write_handle(DWORD which, const std::string& text) {
    HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD written;
    if (is_console(out)) {
        const std::wstring wide = wide_text(text);
        if (WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    }
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
}  // namespace

void write_stdout(const std::string& text) { write_handle(STD_OUTPUT_HANDLE, text); }
void write_stderr(const std::string& text) { write_handle(STD_ERROR_HANDLE, text); }

// The console's own colours: no terminal variables to ask.
bool colour_allowed() { return true; }

std::string last_error_text() {
    wchar_t buffer[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, buffer,
                   255, nullptr);
    std::string text = utf8_text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
}

bool make_folders(const std::string& path, std::string& reason) {
    for (size_t pos = 0; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '\\' && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (part.empty() || part.back() == ':') continue;
        if (!CreateDirectoryW(wide_text(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            reason = last_error_text();
            return false;
        }
    }
    return true;
}

bool folder_usable(const std::string&, std::string&) { return true; }

bool read_stdin_line(std::string& line, bool echo, const std::string&) {
    line.clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
    DWORD saved = 0;
    const bool quiet = !echo && GetConsoleMode(in, &saved);
    if (quiet) SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    bool got_any = false, ended = false;
    // A console gives UTF-16 (its code page may lack the characters typed); a pipe gives bytes,
    // taken as UTF-8.
    const bool console = is_console(in);
    // A hidden answer (a password) stays in one block, wiped after use, so that no freed block
    // keeps it: it never grows past what is reserved (the rest of the line is read and dropped;
    // a password counts 127 characters at most).
    constexpr size_t kHiddenUnits = 256;
    std::wstring typed;
    if (!echo) {
        typed.reserve(kHiddenUnits);
        line.reserve(kHiddenUnits * 3);
    }
    for (;;) {
        DWORD n = 0;
        if (console) {
            wchar_t unit;
            if (!ReadConsoleW(in, &unit, 1, &n, nullptr) || n == 0) break;
            got_any = true;
            if (unit == L'\n') {
                ended = true;
                break;
            }
            if (!echo && typed.size() + 1 >= kHiddenUnits) continue;
            typed += unit;
            continue;
        }
        char c;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
        got_any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        if (!echo && line.size() + 1 >= kHiddenUnits) continue;
        line += c;
    }
    if (console) {
        line = utf8_text(typed.data(), static_cast<int>(typed.size()));
        if (!echo) secure_wipe(typed.data(), typed.size() * sizeof(wchar_t));
    }
    if (quiet) {
        SetConsoleMode(in, saved);
        write_stdout("\r\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (g_interrupted != 0) return false;
    return ended || (got_any && !line.empty());
}

void catch_interrupt() { SetConsoleCtrlHandler(on_control, TRUE); }

bool take_interrupt() { return InterlockedExchange(&g_interrupted, 0) != 0; }

int terminal_height() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Bottom - info.srWindow.Top + 1;
    return 24;
}

int terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

}  // namespace zup::platform
