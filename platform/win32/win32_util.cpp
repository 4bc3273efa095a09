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

std::wstring wide_text(std::string_view utf8) {
    utf8 = utf8.substr(0, utf8.find('\0'));
    if (utf8.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string utf8_text(const wchar_t* wide, int length) {
    if (wide == nullptr || length == 0) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    if (length < 0) text.pop_back();  // the terminator came along
    return text;
}

std::wstring wide_name_of(const std::string& name, const std::u16string& wide_name) {
    if (!wide_name.empty()) return std::wstring(wide_name.begin(), wide_name.end());
    return wide_text(name);
}

}  // namespace zup::platform
