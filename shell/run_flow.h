// The run: command line, the three stages (prepare, install, after the start dialog) and the end.
#pragma once
#include "shell/shell_frontend.h"

namespace zup {

// The whole run; ends the process with the run's exit code.
[[noreturn]] void run_main(ShellFrontend& frontend);

// Stage one: reads the comment, shows the introduction or the script's text.
void prepare_stage(ShellFrontend& frontend);
// Stage two for the given destination; false when the destination could not be used.
bool install_stage(ShellFrontend& frontend, const std::string& destination);

// The default introduction: strings 150 to 155, each after one space.
std::string default_introduction();

}  // namespace zup
