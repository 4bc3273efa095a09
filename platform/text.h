// Texts and code pages as the operating system provides them.
#pragma once
#include <string>

namespace zup::platform {

// A text of the executable's string table; empty when the id is absent.
std::string load_string(int id);
// The executable has a dialog resource of this name (on POSIX there are none).
bool has_dialog_resource(const char* name);

}  // namespace zup::platform
