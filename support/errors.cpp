/*
 * Keeps the run's exit code and ends the process early, after closing the open files and letting
 * the front end finish.
 */
#include "support/errors.h"

#include "support/disk_file.h"
#include "support/frontend.h"

#include "platform/process.h"

namespace zup {

namespace {
int g_exit_code = 0;
}  // namespace

int exit_code() { return g_exit_code; }

void reset_exit_code() { g_exit_code = 0; }

void set_exit_code(int code) {
    switch (code) {
    case kExitWarning:
    case kExitUserBreak:
        if (g_exit_code == 0) g_exit_code = code;
        break;
    // A fatal 2 replaces 0 or 1, but after a CRC error the recorded 3 stays, although fatal_error
    // still ends the process with 2.
    case kExitFatal:
        if (g_exit_code == 0 || g_exit_code == kExitWarning) g_exit_code = code;
        break;
    default:
        g_exit_code = code;
        break;
    }
}

void fatal_error(int code) {
    set_exit_code(code);
    close_all_files();
    if (Frontend* sink = frontend()) sink->end_of_run();
    platform::exit_process(code);
}

void memory_error() {
    add_error(load_text(kTextNotEnoughMemory));
    fatal_error(kExitMemory);
}

}  // namespace zup
