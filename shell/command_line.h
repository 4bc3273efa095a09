#pragma once
#include <string>

namespace zup {

struct CommandLine {
    // Everything after the program name, its leading space or '/' included; empty when only
    // spaces follow.
    std::string tail;
    bool silent = false;
    // -q: silent, and no question ever waits for an answer.
    bool quiet = false;
    // -log=FILE (quotes group a name with spaces); empty without it.
    std::string log_path;
};

// Splits a Windows-style command line: the program name (quoted or not), then the tail. A switch
// starts with '-' after a space or at the start of the tail, or with '/' anywhere, outside
// double quotes: "s" or "q" followed by the end or a space is the silent switch (q also quiet),
// "log=" names the log file. The switches stay in the tail.
CommandLine parse_command_line(const std::string& line);

}  // namespace zup
