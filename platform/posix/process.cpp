#include "platform/process.h"

#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/os_path.h"

namespace zup::platform {

namespace {
int g_argc = 0;
char** g_argv = nullptr;

void append_argument(std::string& line, const char* arg, bool program) {
    // The arguments zup, a b, an empty one and x give "zup" "a b" "" x.
    const std::string text(arg);
    // The program name is always quoted: its '/' would otherwise start the tail.
    if (program || text.find(' ') != std::string::npos || text.empty()) {
        line += '"';
        line += text;
        line += '"';
    } else {
        line += text;
    }
}
}  // namespace

void set_process_args(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

std::string command_line() {
    std::string line;
    for (int i = 0; i < g_argc; ++i) {
        if (i > 0) line += ' ';
        append_argument(line, g_argv[i], i == 0);
    }
    return line;
}

std::string module_path() {
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    return g_argc > 0 ? std::string(g_argv[0]) : std::string();
}

bool own_version_strings(VersionStrings& strings) {
    strings.clear();
    return false;
}

bool set_environment(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string get_environment(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

void exit_process(int code) {
    std::fflush(nullptr);
    flush_stdout_buffer();
    _exit(code);
}

}  // namespace zup::platform
