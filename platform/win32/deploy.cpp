#include "platform/deploy.h"

#include <windows.h>

namespace zup::platform {

bool is_superuser() {
    // shell32's IsUserAnAdmin, looked up at run time (it is missing on the oldest systems, where
    // everybody is an administrator).
    using IsAdmin = BOOL(WINAPI*)();
    HMODULE shell32 = LoadLibraryA("shell32.dll");
    if (shell32 == nullptr) return true;
    const auto is_admin = reinterpret_cast<IsAdmin>(reinterpret_cast<void*>(GetProcAddress(shell32, "IsUserAnAdmin")));
    const bool admin = is_admin == nullptr || is_admin() != FALSE;
    FreeLibrary(shell32);
    return admin;
}

std::string destination_failure(const std::string&) { return {}; }

}  // namespace zup::platform
