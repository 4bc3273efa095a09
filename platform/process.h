// The running process: its command line, its own file, environment, time and end.
#pragma once
#include <cstdint>
#include <string>

#include "base/version_strings.h"

namespace zup::platform {

// POSIX builds record main's arguments so that command_line can rebuild a Windows-style line.
void set_process_args(int argc, char** argv);
// The whole command line, program name first (on POSIX always quoted, and the arguments quoted
// when they hold spaces).
std::string command_line();
// Full path of the running executable.
std::string module_path();
// The strings of the running program's own version resource (what Windows shows in the file's
// properties), in the ANSI code page as every text the stub shows; false when it has none (always
// on POSIX, whose programs carry none).
bool own_version_strings(VersionStrings& strings);
bool set_environment(const std::string& name, const std::string& value);
std::string get_environment(const std::string& name);
// Flushes what the process has buffered for its output and ends it.
[[noreturn]] void exit_process(int code);

}  // namespace zup::platform
