// NTFS security descriptors and alternate streams, which only Windows NT keeps. Elsewhere the
// archive's "ACL" and "STM" sub-blocks are passed over, as on the Windows 95 family.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zup::platform {

// Security descriptors and named streams can be written (Windows NT).
bool ntfs_extras_supported();
// Enables SeSecurityPrivilege and SeRestorePrivilege in the process token; true when the first
// was granted whole (then the descriptor's SACL can be set too).
bool enable_security_privileges();
// SetFileSecurity with owner, group and DACL, and the SACL when with_sacl, from a self-relative
// descriptor.
bool set_file_security(const std::string& name, const std::u16string& wide_name, const uint8_t* descriptor,
                       size_t size, bool with_sacl);

}  // namespace zup::platform
