// The Linux stub's --confirm: a question before the script's Setup program runs.
#pragma once
#include <string_view>

#include "shell/shell_frontend.h"

namespace zup {

// Whether the script has a line of the command name (compared without case).
bool script_has_command(std::string_view script, const char* name);

// Asks before the Setup programs run (when the script has one); true when they may.
bool confirm_setup(ShellFrontend& frontend);

}  // namespace zup
