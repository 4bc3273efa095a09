#include "platform/process.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/win32_util.h"

namespace zup::platform {

void set_process_args(int, char**) {}

std::string command_line() { return utf8_text(GetCommandLineW()); }

std::string module_path() {
    wchar_t buffer[1024];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 1024);
    return n > 0 && n < 1024 ? utf8_text(buffer, static_cast<int>(n)) : std::string();
}

bool own_version_strings(VersionStrings& strings) {
    strings.clear();
    // zup-pack --version-info writes it as resource 1 of type RT_VERSION (16), as resource
    // compilers do.
    const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
    const HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(nullptr, found);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr || !version_block_strings(static_cast<const uint8_t*>(data), SizeofResource(nullptr, found), strings))
        return false;
    // UTF-8 as read, as every text the stub shows.
    return true;
}

bool set_environment(const std::string& name, const std::string& value) {
    return SetEnvironmentVariableW(wide_text(name).c_str(), wide_text(value).c_str()) != 0;
}

std::string get_environment(const std::string& name) {
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(wide_text(name).c_str(), buffer, 4096);
    return n > 0 && n < 4096 ? utf8_text(buffer, static_cast<int>(n)) : std::string();
}

void exit_process(int code) {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace zup::platform
