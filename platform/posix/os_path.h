// The name the POSIX calls get: the wide name converted to UTF-8 when there is one, else the
// narrow (UTF-8) name, with '\' turned into '/'.
#pragma once
#include <string>

namespace zup::platform {

std::string os_path(const std::string& name, const std::u16string& wide_name);

// The folder that holds the path's last component, opened (O_DIRECTORY) for the *at calls, and
// that component in leaf. A relative path is walked from the current folder one folder at a time
// with O_NOFOLLOW: a folder on the way that is a symbolic link is not entered (-1, errno ELOOP or
// ENOTDIR). An absolute path's folders are the caller's own choice and are followed. -1 on failure.
int open_parent_folder(const std::string& path, std::string& leaf);

}  // namespace zup::platform
