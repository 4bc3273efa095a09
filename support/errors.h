// The run's exit code with its precedence rule, and the ways a run ends early.
#pragma once

namespace zup {

enum ExitCodeValue : int {
    kExitSuccess = 0,
    kExitWarning = 1,
    kExitFatal = 2,
    kExitCrc = 3,
    kExitWrite = 5,
    kExitOpen = 6,
    kExitCommandLine = 7,
    kExitMemory = 8,
    kExitCreate = 9,
    kExitUserBreak = 255,
};

int exit_code();
// Warnings and user breaks only land on a clean record, a fatal error only over a warning;
// every other code replaces what was there.
void set_exit_code(int code);
void reset_exit_code();

// Closes (and deletes half-written) open files, lets the front end finish the run, then ends
// the process with code. Never returns.
[[noreturn]] void fatal_error(int code);
// "Not enough memory", then fatal_error(8). Also the out-of-memory handler of the layers below
// (base/out_of_memory.h), installed at start-up.
[[noreturn]] void memory_error();

}  // namespace zup
