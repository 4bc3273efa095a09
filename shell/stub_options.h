// The Linux stub's own options. They are recognised only at the front of its command line: from
// the first word that is none of them on, the command line is the tail handed to the Presetup and
// Setup programs, unchanged (-s, -q and -log=FILE are still found in it).
#pragma once
#include <string>
#include <vector>

#include "shell/shell_frontend.h"

namespace zup {

struct StubOptions {
    bool help = false;
    bool list = false;
    bool check = false;
    bool accept = false;
    bool noexec = false;
    std::string target;
    // Why the options cannot be used (--target without a folder).
    std::string error;
};

// Reads the options from args (the program name first); returns how many words after the
// program name they took.
size_t parse_stub_options(const std::vector<std::string>& args, StubOptions& options);

// The --help text for the program of that name.
std::string stub_usage(const std::string& program);

// --list and --check: the listing, or every entry decoded and checked without writing; ends the
// process with the exit code.
[[noreturn]] void run_inspection(ShellFrontend& frontend, bool list);

}  // namespace zup
