#pragma once
#include <string>

namespace zup::platform {

// Windows NT family (GetVersionExA, asked once).
bool is_windows_nt();
// The W call is used on NT when a wide name is at hand, the A call otherwise.
inline bool use_wide(const std::u16string& wide_name) { return !wide_name.empty() && is_windows_nt(); }

}  // namespace zup::platform
