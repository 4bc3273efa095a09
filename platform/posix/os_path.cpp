#include "platform/posix/os_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

int open_parent_folder(const std::string& path, std::string& leaf) {
    const size_t slash = path.rfind('/');
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!path.empty() && path[0] == '/') return ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), kFolder);
    int folder = ::open(".", kFolder);
    size_t pos = 0;
    while (folder >= 0 && slash != std::string::npos && pos < slash) {
        size_t end = path.find('/', pos);
        const std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        const int next = ::openat(folder, part.c_str(), kFolder | O_NOFOLLOW);
        const int error = errno;
        ::close(folder);
        folder = next;
        errno = error;
    }
    return folder;
}

}  // namespace zup::platform
