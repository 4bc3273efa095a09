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
    // /D=PATH (the rest of the line, spaces included, as deployment tools pass it last) or
    // -d PATH (one word, quotes group spaces): the destination, over Path and SavePath. Taken
    // out of the tail, so that Setup programs never see it.
    std::string destination;
    // --help or /? as the first word: the switches are shown, nothing is installed.
    bool help = false;
};

// Splits a Windows-style command line: the program name (quoted or not), then the tail. A switch
// starts with '-' after a space or at the start of the tail, or with '/' anywhere, outside
// double quotes: "s" or "q" followed by the end or a space is the silent switch (q also quiet),
// "log=" names the log file. The switches stay in the tail, except the destination switch, which
// starts only at the front of the tail or after a space.
// With destination_switch false the destination switches are left in the tail as they stand (the
// Linux stub reads its own options in front and hands the rest on unchanged).
CommandLine parse_command_line(const std::string& line, bool destination_switch = true);

}  // namespace zup
