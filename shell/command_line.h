#pragma once
#include <string>

namespace zup {

struct CommandLine {
    // Everything after the program name, its leading space or '/' included; empty when only
    // spaces follow.
    std::string tail;
    bool silent = false;
};

// Splits a Windows-style command line: the program name (quoted or not), then the tail, in
// which "-s" after a space or at the start, or "/s" anywhere, followed by the end or a space and
// outside double quotes, is the silent switch.
CommandLine parse_command_line(const std::string& line);

}  // namespace zup
