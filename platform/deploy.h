// What an installer needs of the system beyond files: who runs it, and why a destination refused.
#pragma once
#include <string>

namespace zup::platform {

// The process runs as root (POSIX) or as an administrator (Windows).
bool is_superuser();

// Why the destination folder could not be created or entered, for the user: the folder that
// refused, the system's reason and what to do. Empty where the stub keeps its plain message
// (Windows, whose own message and exit code stay as they are).
std::string destination_failure(const std::string& destination);

}  // namespace zup::platform
