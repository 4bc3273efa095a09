// The Linux stub's options for makeself users: --info (what the installer holds and will do,
// without installing; the Windows stubs have it too), --keep (a TempMode folder stays), --quiet
// (-q) and --confirm (asks before the Setup program runs).
#pragma once
#include <string>
#include <string_view>

#include "base/version_strings.h"

#include "shell/shell_frontend.h"
#include "shell/stub_options.h"

namespace zup {

// One of these options: sets it in options and returns true; false for any other word.
bool take_extra_stub_option(const std::string& word, StubOptions& options);

// The script's commands in words, one a line (Text and License blocks not repeated).
std::string describe_script(std::string_view script);

// Version resource strings as --info and zup l show them, under a heading; empty for none.
std::string describe_version(const VersionStrings& strings);

// --info's text ('\n' line ends): the installer's file, its version information (what the
// Windows properties dialog shows, when it has any), the sizes and the script's commands.
// Errors reading the archive go to the current front end's message lines.
std::string installer_info(const std::string& module_path);

// --info on the Linux stub: installer_info on standard output; ends the process with the exit
// code.
[[noreturn]] void run_info(ShellFrontend& frontend);

}  // namespace zup
