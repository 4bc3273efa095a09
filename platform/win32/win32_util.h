#pragma once
#include <string>

namespace zup::platform {

// The major version of a Windows NT system, 0 on the Windows 95 family (GetVersionExA, asked once).
int nt_major_version();
// Windows NT family.
bool is_windows_nt();
// The W call is used on NT when a wide name is at hand, the A call otherwise.
inline bool use_wide(const std::u16string& wide_name) { return !wide_name.empty() && is_windows_nt(); }

}  // namespace zup::platform
