#include "shell/stub_options.h"

#include "shell/stub_extra_options.h"

#include "crypt/key_derivation.h"
#include "extract/extract.h"
#include "extract/listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "support/charset.h"
#include "support/errors.h"

namespace zup {

namespace {

// -s, -q (either case, '/' for '-' as well) and -log=FILE, the switches the run itself knows.
bool take_switch(const std::string& word, StubOptions& options) {
    const bool dash = !word.empty() && (word[0] == '-' || word[0] == '/');
    if (dash && word.size() == 2 && (word[1] | 0x20) == 's') {
        options.silent = true;
    } else if (dash && word.size() == 2 && (word[1] | 0x20) == 'q') {
        options.silent = true;
        options.quiet = true;
    } else if (dash && word.size() > 5 && compare_nocase(word.substr(1, 3), "log") == 0 && word[4] == '=') {
        options.log_path = word.substr(5);
    } else {
        return false;
    }
    options.switches.push_back(word);
    return true;
}

}  // namespace

size_t parse_stub_options(const std::vector<std::string>& args, StubOptions& options) {
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--help") {
            options.help = true;
        } else if (a == "--list") {
            options.list = true;
        } else if (a == "--check") {
            options.check = true;
        } else if (a == "--accept") {
            options.accept = true;
        } else if (a == "--noexec") {
            options.noexec = true;
        } else if (a.rfind("--target=", 0) == 0) {
            options.target = a.substr(9);
            if (options.target.empty()) {
                options.error = "--target needs a folder";
                options.error_code = kExitFatal;
            }
        } else if (a == "--target" || a == "-d") {
            // -d as the Windows stubs take it, so that one deployment line serves both.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                options.error = a + " needs a folder";
                options.error_code = kExitFatal;
                return i;
            }
            options.target = args[++i];
        } else if (take_extra_stub_option(a, options)) {
        } else if (a.rfind("--", 0) == 0) {
            // A mistyped option must not start an installation.
            options.error = "unknown option " + a;
            options.error_code = kExitCommandLine;
            return i;
        } else if (!take_switch(a, options)) {
            break;
        }
    }
    return i - 1;
}

std::string stub_usage(const std::string& program) {
    return "Usage: " + program +
           " [--help] [--list] [--info] [--check] [--target DIR | -d DIR] [--accept] [--noexec]\n"
           "       [--keep] [--confirm] [-s | -q | --quiet] [-log=FILE] [ARGUMENTS...]\n"
           "Installs the files this self-extractor carries, as its setup script says.\n"
           "\n"
           "  --help        this text\n"
           "  --list        list what it holds: names, sizes, times, attributes, the setup script\n"
           "  --check       decode every file and check its CRC; nothing is written\n"
           "  --target DIR  install into DIR (over Path and SavePath); the destination is not asked for\n"
           "  -d DIR        the same\n"
           "  --accept      the license counts as accepted\n"
           "  --noexec      no Presetup or Setup program runs. This is no sandbox: Path, Overwrite,\n"
           "                Silent, Delete (inside the destination), Shortcut and TempMode still act\n"
           "  -s            silent: no questions, the default destination (or --target)\n"
           "  -q, --quiet   as -s, and every question that still comes is answered with Cancel\n"
           "  --info        what it holds and what its setup script will do, without installing\n"
           "  --keep        keep the temporary folder of a TempMode installation\n"
           "  --confirm     ask before the Setup program runs\n"
           "  -log=FILE     every message line is written to FILE too\n"
           "\n"
           "All options count only at the front of the command line, in any order; \"--\" ends them.\n"
           "From the first word that is none of them on, the command line is handed unchanged to the\n"
           "Presetup and Setup programs of the script, after the -s, -q and -log=FILE given.\n"
           "\n"
           "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error,\n"
           "6 open error, 7 command line error, 8 out of memory, 9 create error, 255 cancelled.\n";
}

void run_inspection(ShellFrontend& frontend, bool list) {
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();
    reset_exit_code();
    state.module_path = platform::module_path();
    if (list) {
        ExtractOptions options;
        platform::write_stdout(visible_text(archive_listing(state.module_path, options)));
        options.wipe();
    } else {
        state.testing = true;
        state.extracting = true;
        const unsigned files = test_archive(state.module_path);
        state.extracting = false;
        if (exit_code() == 0 && state.run_status != RunStatus::running) set_exit_code(kExitUserBreak);
        if (exit_code() == 0) platform::write_stdout("All OK: " + std::to_string(files) + " files\n");
    }
    wipe_password(state);
    key_cache().clear();
    set_frontend(nullptr);
    platform::exit_process(exit_code());
}

}  // namespace zup
