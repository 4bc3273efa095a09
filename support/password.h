// Where a password enters the program (typed, -p, the tools' command lines) it becomes a Secret
// once, here, and the text it came from is wiped.
#pragma once
#include <string>

#include "base/secret.h"

namespace zup {

// The first kMaxPasswordLength bytes of text (ANSI; UTF-8 on POSIX) as UTF-16, at most
// kMaxPasswordLength units and up to a NUL; text is wiped and emptied.
Secret take_password(std::string& text);

// A password given in one of main's arguments: text points into it (after "-p" when the two
// are joined) and runs to its terminator. Converted as above; then its bytes become a '*' and
// zeros (hide_argument).
Secret take_password_argument(char* text);

// Overwrites text up to its terminator in place with a '*' and zeros. On Linux the arguments
// of main are where /proc/PID/cmdline, and so ps, read the command line: another user then
// sees "-p*". (Windows keeps a copy of the command line of its own that no program can change;
// there this wipes only the C runtime's.)
void hide_argument(char* text);

}  // namespace zup
