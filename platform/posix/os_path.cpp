#include "platform/posix/os_path.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

namespace {

// openat2's open_how (linux/openat2.h), spelled out here: not every C library declares it.
struct OpenHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
constexpr uint64_t kResolveNoSymlinks = 0x04;
constexpr int kNoOpenat2 = -2;

// The folder opened in one call that fails (ELOOP) on a link anywhere on its way, or kNoOpenat2
// where the kernel (or a filter in front of it) has no openat2.
int open_folder_without_links(const std::string& folder) {
    OpenHow how{O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, kResolveNoSymlinks};
    const long fd = syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof(how));
    if (fd >= 0) return static_cast<int>(fd);
    return errno == ENOSYS || errno == EPERM ? kNoOpenat2 : -1;
}

}  // namespace

int open_parent_folder(const std::string& path, std::string& leaf) {
    const size_t slash = path.rfind('/');
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (slash == std::string::npos) return AT_FDCWD;
    if (path[0] == '/') return ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), kFolder);
    const int direct = open_folder_without_links(path.substr(0, slash));
    if (direct != kNoOpenat2) return direct;
    // Without openat2: one folder at a time.
    int folder = ::open(".", kFolder);
    size_t pos = 0;
    while (folder >= 0 && pos < slash) {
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
