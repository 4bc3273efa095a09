// The Linux stub's options. They are read only from the front of its command line, in any order,
// up to the first word that is none of them ("--" ends them too); what follows is the tail handed
// to the Presetup and Setup programs unchanged. -s, -q and -log=FILE are handed on as well, in
// front of the tail, as the Windows stubs hand on their whole command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/shell_frontend.h"

namespace zup {

// Installers up to this size (stub and archive) are tested whole before anything is written.
constexpr uint64_t kCheckFirstLimit = uint64_t{64} << 20;

struct StubOptions {
    bool help = false;
    bool version = false;
    bool list = false;
    bool check = false;
    bool no_check = false;
    bool accept = false;
    bool noexec = false;
    bool verbose = false;
    // --info, --keep, --confirm (shell/stub_extra_options.h).
    bool info = false;
    bool keep = false;
    bool confirm = false;
    std::string target;
    bool silent = false;  // -s, or -q
    bool quiet = false;   // -q
    std::string log_path;
    // The -s, -q and -log=FILE words as given, which the programs still see.
    std::vector<std::string> switches;
    // Why the options cannot be used (--target without a folder), and the exit code for it.
    std::string error;
    int error_code = 0;
};

// One option of the table: its names ("-h|--help"), the name of its value (empty: it takes
// none; "DIR" also takes --target=DIR), what it sets, and its line of the help text.
struct StubOption {
    const char* names;
    const char* value;
    void (*apply)(StubOptions& options, const std::string& value);
    const char* help;
};

// Every option the stub reads, in the order --help lists them.
const std::vector<StubOption>& stub_option_table();

// Reads the options from args (the program name first); returns how many words after the
// program name they took.
size_t parse_stub_options(const std::vector<std::string>& args, StubOptions& options);

// The usage line alone, and the --help text, lines fitted to width columns.
std::string stub_usage_line(const std::string& program, int width);
std::string stub_usage(const std::string& program, int width);

// --list and --check: the listing, or every entry decoded and checked without writing; ends the
// process with the exit code.
[[noreturn]] void run_inspection(ShellFrontend& frontend, bool list);

}  // namespace zup
