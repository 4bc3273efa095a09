/*
 * Gives the program its arguments in UTF-8, random bytes from the system, and a way to run another
 * program with a block of bytes as its standard input. For the last, the argument list is quoted
 * into one command line, a pipe carries the input, and the caller waits for the exit code.
 */
#include "platform/host.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>

// RtlGenRandom, exported by advapi32 under this name.
extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zup::platform {

uint8_t host_system() { return 2; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    // The arguments are split anew from the wide command line; argc and argv serve only if that
    // fails.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // The size counts the terminating null, cut off below. A failed conversion gets one byte
        // instead, so it ends as an empty argument and the later ones keep their positions.
        std::string arg(size > 0 ? static_cast<size_t>(size) : 1, '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(std::move(arg));
    }
    // The pointers and the texts share one block, so a single call frees them all.
    LocalFree(wide);
    return args;
}

bool system_random(uint8_t* bytes, size_t count) {
    while (count > 0) {
        // Asks for at most 64 KiB at a time: 150000 bytes go as 65536, 65536 and 18928.
        const ULONG chunk = count > 0x10000 ? 0x10000 : static_cast<ULONG>(count);
        if (!SystemFunction036(bytes, chunk)) return false;
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

namespace {

std::wstring wide_of(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime's command-line parser splits it back: quotes around it, and
// backslashes doubled where they come before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote,
        // n of them become 2n + 1, the odd one escaping the quote: a\"b is written "a\\\"b".
        // Before anything else they stay as they are.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

int run_with_input(const std::vector<std::string>& args, const uint8_t* input, size_t size) {
    if (args.empty()) return -1;
    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += L' ';
        append_quoted(line, wide_of(arg));
    }
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
    // The child must not inherit the writing end: its own copy would keep the pipe open, and it
    // would wait forever for the end of its input.
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child has its own copy by now. With this one closed, writing to a child that has already
    // exited fails instead of blocking.
    CloseHandle(read_end);
    if (!started) {
        CloseHandle(write_end);
        return -1;
    }
    DWORD written = 0;
    if (size != 0) WriteFile(write_end, input, static_cast<DWORD>(size), &written, nullptr);
    // Closing is what signals the end of the input, so it must come before the wait.
    CloseHandle(write_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

std::string standard_input_file() { return std::string(); }

// Ctrl-C reaches every program of the console by itself, and the other signals cannot be sent.
void end_running_program(int) {}

}  // namespace zup::platform
