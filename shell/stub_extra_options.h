// The Linux stub's options for makeself users: --info (what the installer holds and will do,
// without installing), --keep (a TempMode folder stays), --quiet (-q) and --confirm (asks before
// the Setup program runs).
#pragma once
#include <string>
#include <string_view>

#include "shell/shell_frontend.h"
#include "shell/stub_options.h"

namespace zup {

// One of these options: sets it in options and returns true; false for any other word.
bool take_extra_stub_option(const std::string& word, StubOptions& options);

// The script's commands in words, one a line (Text and License blocks not repeated).
std::string describe_script(std::string_view script);

// --info: title, sizes and the script's commands; ends the process with the exit code.
[[noreturn]] void run_info(ShellFrontend& frontend);

}  // namespace zup
