/*
 * Answers questions about the running process: its command line, its path, its version resource
 * and its environment. Texts pass through the A functions in the system's ANSI code page, and
 * own_version_strings converts its UTF-8 values to match.
 */
#include "platform/process.h"

#include <windows.h>

#include <cstdio>

namespace zup::platform {

void set_process_args(int, char**) {}

std::string command_line() {
    const char* line = GetCommandLineA();
    return line != nullptr ? std::string(line) : std::string();
}

std::string module_path() {
    char buffer[1024];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    // A path that does not fit returns the full buffer size; it gives an empty string, not a cut
    // path.
    return std::string(buffer, n < sizeof(buffer) ? n : 0);
}

bool own_version_strings(VersionStrings& strings) {
    strings.clear();
    // zup-pack --version-info writes it as resource 1 of type RT_VERSION (16), as resource
    // compilers do.
    const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
    // Each step runs only if the one before succeeded, so a program without the resource ends at
    // the null data check.
    const HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(nullptr, found);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr || !version_block_strings(static_cast<const uint8_t*>(data), SizeofResource(nullptr, found), strings))
        return false;
    // UTF-8 as read: through UTF-16 into the ANSI code page.
    for (auto& [key, value] : strings) {
        // The lengths are passed explicitly, so no terminating null is counted, and an empty value
        // stays empty.
        const int wide_size = MultiByteToWideChar(CP_UTF8, 0, value.data(), int(value.size()), nullptr, 0);
        std::wstring wide(size_t(wide_size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, value.data(), int(value.size()), wide.data(), wide_size);
        const int ansi_size = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
        value.assign(size_t(ansi_size), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_size, value.data(), ansi_size, nullptr, nullptr);
    }
    return true;
}

bool set_environment(const std::string& name, const std::string& value) {
    return SetEnvironmentVariableA(name.c_str(), value.c_str()) != 0;
}

std::string get_environment(const std::string& name) {
    char buffer[4096];
    const DWORD n = GetEnvironmentVariableA(name.c_str(), buffer, sizeof(buffer));
    // An unset variable, an empty one and one too long for the buffer all give an empty string.
    return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

void exit_process(int code) {
    // ExitProcess bypasses the C runtime's own exit, so buffered output is written out first.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace zup::platform
