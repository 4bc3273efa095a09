#include "platform/win32/win32_util.h"

#include <windows.h>

namespace zup::platform {

bool is_windows_nt() {
    static int nt_major = -1;
    if (nt_major < 0) {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        GetVersionExA(&info);
#pragma GCC diagnostic pop
        nt_major = info.dwPlatformId == VER_PLATFORM_WIN32_NT ? static_cast<int>(info.dwMajorVersion) : 0;
    }
    return nt_major != 0;
}

}  // namespace zup::platform
