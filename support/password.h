// Where a password enters the program (typed, -p, the tools' command lines) it becomes a Secret
// once, here, and the text it came from is wiped.
#pragma once
#include <string>

#include "base/secret.h"

namespace zup {

// The first kMaxPasswordLength bytes of text (ANSI; UTF-8 on POSIX) as UTF-16, at most
// kMaxPasswordLength units and up to a NUL; text is wiped and emptied.
Secret take_password(std::string& text);

}  // namespace zup
