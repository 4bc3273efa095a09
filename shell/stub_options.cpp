#include "shell/stub_options.h"

#include "archive/crc32.h"
#include "crypt/key_derivation.h"
#include "extract/extract.h"
#include "extract/listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "support/charset.h"
#include "support/errors.h"

namespace zup {

size_t parse_stub_options(const std::vector<std::string>& args, StubOptions& options) {
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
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
            if (options.target.empty()) options.error = "--target needs a folder";
        } else if (a == "--target") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                options.error = "--target needs a folder";
                return i;
            }
            options.target = args[++i];
        } else {
            break;
        }
    }
    return i - 1;
}

std::string stub_usage(const std::string& program) {
    return "Usage: " + program +
           " [--help] [--list] [--check] [--target DIR] [--accept] [--noexec] [-s | -q] [-log=FILE] [ARGUMENTS...]\n"
           "Installs the files this self-extractor carries, as its setup script says.\n"
           "\n"
           "  --help        this text\n"
           "  --list        list what it holds: names, sizes, times, attributes, the setup script\n"
           "  --check       decode every file and check its CRC; nothing is written\n"
           "  --target DIR  install into DIR; the destination is not asked for\n"
           "  --accept      the license counts as accepted\n"
           "  --noexec      no Presetup or Setup program runs\n"
           "  -s            silent: no questions, the default destination (or --target)\n"
           "  -q            as -s, and every question that still comes is answered with Cancel\n"
           "  -log=FILE     every message line is written to FILE too\n"
           "\n"
           "The options from --help to --noexec count only at the front of the command line. From the\n"
           "first word that is none of them on, the command line is handed unchanged to the Presetup\n"
           "and Setup programs of the script (-s, -q and -log=FILE are recognised anywhere in it).\n"
           "\n"
           "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error,\n"
           "6 open error, 8 out of memory, 9 create error, 255 cancelled.\n";
}

void run_inspection(ShellFrontend& frontend, bool list) {
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();
    crc32_build_table();
    reset_exit_code();
    state.module_path = platform::module_path();
    if (list) {
        ExtractOptions options;
        platform::write_stdout(archive_listing(state.module_path, options));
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
