// The name the POSIX calls get: the wide name converted to UTF-8 when there is one, else the
// narrow (UTF-8) name, with '\' turned into '/'.
#pragma once
#include <string>

namespace zup::platform {

std::string os_path(const std::string& name, const std::u16string& wide_name);

// The folder that holds the path's last component, for the *at calls (AT_FDCWD for a bare name,
// else a descriptor the caller closes), and that component in leaf. A relative path's folders
// are never links: one on the way fails the open (-1, errno ELOOP or ENOTDIR). An absolute
// path's folders are the caller's own choice and are followed. -1 on failure.
int open_parent_folder(const std::string& path, std::string& leaf);

}  // namespace zup::platform
