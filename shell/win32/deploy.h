// What the Windows stubs do besides installing: the switches box (--help, /?) and the inspection
// of a downloaded installer (--list, --check) without running it.
#pragma once

namespace zup::win {

// Handles --help, /?, --list and --check when one of them is the first word of the command line;
// then ends the process. Returns when the command line asks for an installation.
void run_front_word();

}  // namespace zup::win
