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
