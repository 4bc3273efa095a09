/*
 * Keeps the system's major version in a static after the first query, and derives the NT test from
 * it.
 */
#include "platform/win32/win32_util.h"

#include <windows.h>

namespace zup::platform {

int nt_major_version() {
    static int nt_major = -1;
    if (nt_major < 0) {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const BOOL known = GetVersionExA(&info);
#pragma GCC diagnostic pop
        // A failed query also gives 0, which reads as not NT and, being no longer negative, stops
        // further queries.
        nt_major = known && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? static_cast<int>(info.dwMajorVersion) : 0;
    }
    return nt_major;
}

bool is_windows_nt() { return nt_major_version() != 0; }

}  // namespace zup::platform
