/*
 * Answers the file security calls on POSIX with false; none of them changes anything.
 */
#include "platform/security.h"

namespace zup::platform {

bool ntfs_extras_supported() { return false; }

bool enable_security_privileges() { return false; }

bool set_file_security(const std::string&, const std::u16string&, const uint8_t*, size_t, bool) { return false; }

}  // namespace zup::platform
