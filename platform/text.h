// Texts and code pages as the operating system provides them.
#pragma once
#include <string>

namespace zup::platform {

// A text of the executable's string table; empty when the id is absent.
std::string load_string(int id);

}  // namespace zup::platform
