/*
 * Wraps the process-level calls of Win32: command line, module path, environment and exit.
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
    // On truncation n equals the buffer size, and a cut path is dropped in favour of an empty one.
    return std::string(buffer, n < sizeof(buffer) ? n : 0);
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
    // ExitProcess does not flush the C streams, so buffered output would be lost without this.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace zup::platform
