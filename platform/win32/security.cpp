#include "platform/security.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {

// Enables one privilege; true only when it was granted (AdjustTokenPrivileges succeeds also
// when it grants nothing, and says so through GetLastError).
bool enable_privilege(HANDLE token, const char* name) {
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Cleared so that the test below cannot see an error left by an earlier call.
    SetLastError(0);
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == 0;
}

}  // namespace

bool ntfs_extras_supported() { return is_windows_nt(); }

bool enable_security_privileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
    // The result rests on this privilege alone, which writing a SACL requires. The restore
    // privilege, which allows setting an owner other than the caller, is tried without checking.
    const bool security = enable_privilege(token, "SeSecurityPrivilege");
    enable_privilege(token, "SeRestorePrivilege");
    CloseHandle(token);
    return security;
}

bool set_file_security(const std::string& name, const std::u16string& wide_name, const uint8_t* descriptor,
                       size_t size, bool with_sacl) {
    auto* sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<uint8_t*>(descriptor));
    if (!IsValidSecurityDescriptor(sd) || GetSecurityDescriptorLength(sd) > size) return false;
    SECURITY_INFORMATION information = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (with_sacl) information |= SACL_SECURITY_INFORMATION;
    return SetFileSecurityW(wide_name_of(name, wide_name).c_str(), information, sd) != 0;
}

}  // namespace zup::platform
