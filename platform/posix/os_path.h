// The name the POSIX calls get: the wide name converted to UTF-8 when there is one, else the
// narrow (UTF-8) name, with '\' turned into '/'.
#pragma once
#include <string>

namespace zup::platform {

std::string os_path(const std::string& name, const std::u16string& wide_name);

}  // namespace zup::platform
