#include "platform/posix/os_path.h"

#include "platform/codepage.h"

namespace zup::platform {

std::string os_path(const std::string& name, const std::u16string& wide_name) {
    std::string path = name;
    // On POSIX the ANSI code page is UTF-8.
    if (!wide_name.empty()) utf16_to_ansi(wide_name, path, std::string::npos);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace zup::platform
