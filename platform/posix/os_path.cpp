#include "platform/posix/os_path.h"

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {
// The folder kept open by kept_parent_folder, by the text of its path.
std::string g_kept_path;
int g_kept_folder = -1;
}  // namespace

int kept_parent_folder(const std::string& path, std::string& leaf, bool& kept) {
    kept = false;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        leaf = path;
        return AT_FDCWD;
    }
    if (g_kept_folder >= 0 && g_kept_path.size() == slash && path.compare(0, slash, g_kept_path) == 0) {
        leaf = path.substr(slash + 1);
        kept = true;
        return g_kept_folder;
    }
    const int folder = open_parent_folder(path, leaf);
    if (folder < 0) return folder;
    forget_parent_folder();
    g_kept_path = path.substr(0, slash);
    g_kept_folder = folder;
    return folder;
}

void forget_parent_folder() {
    if (g_kept_folder >= 0) ::close(g_kept_folder);
    g_kept_folder = -1;
    g_kept_path.clear();
}

mode_t creation_mask() {
    static const mode_t mask = [] {
        const mode_t old = umask(022);
        umask(old);
        return old;
    }();
    return mask;
}

}  // namespace zup::platform
