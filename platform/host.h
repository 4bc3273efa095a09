// What the tools (zup-pack, zup) need of the system they run on beyond the stubs' own calls:
// their arguments as UTF-8, random bytes for salts, and the system an archive entry is written
// on, as an entry's host_os field names it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zup::platform {

// host_os of entries packed here: 2 (Windows, attribute bits) or 3 (Unix, permission bits).
uint8_t host_system();
// main's arguments, program name first, in UTF-8 (Windows: from the wide command line, so that
// names outside the ANSI code page survive).
std::vector<std::string> utf8_arguments(int argc, char** argv);
// Bytes from the system's cryptographic generator; false when it fails.
bool system_random(uint8_t* bytes, size_t count);
// Runs a program (args[0], looked up in PATH; arguments in UTF-8, passed without a shell) with
// input on its standard input and the tool's own output; its exit code, or -1 when it could not
// be started.
int run_with_input(const std::vector<std::string>& args, const uint8_t* input, size_t size);
// For a signal handler (async-signal-safe): sends signal_number to the program run_with_input is
// running, if any, and waits for it to end, so that it writes no file after the handler has
// removed the temporary ones. Does nothing where the system has no signals to forward.
void end_running_program(int signal_number);
// A name under which a program started by run_with_input reads its standard input as a file
// ("/dev/stdin"); empty where the system has none.
std::string standard_input_file();

}  // namespace zup::platform
