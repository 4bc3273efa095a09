#include "platform/posix/os_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/codepage.h"
#include "platform/fs.h"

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
constexpr uint64_t kResolveBeneath = 0x08;
constexpr int kNoOpenat2 = -2;
constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The output root: its path as os_path gives names (ending in '/') and the folder held open;
// AT_FDCWD when there is none, -1 when it could not be opened (then nothing is made under it).
std::string g_root_path;
int g_root_folder = AT_FDCWD;
bool g_root_takes_relative = false;

// The folder kept open by kept_parent_folder, by the text of its path.
std::string g_kept_path;
int g_kept_folder = -1;

// base's folder opened in one call that fails (ELOOP) on a link anywhere on its way, or
// kNoOpenat2 where the kernel (or a filter in front of it) has no openat2. Beneath the output
// root the way must not leave it either.
int open_folder_without_links(int base, const std::string& folder) {
    OpenHow how{kFolder, 0, kResolveNoSymlinks | (base == AT_FDCWD ? 0 : kResolveBeneath)};
    const long fd = syscall(SYS_openat2, base, folder.c_str(), &how, sizeof(how));
    if (fd >= 0) return static_cast<int>(fd);
    return errno == ENOSYS || errno == EPERM ? kNoOpenat2 : -1;
}

// The folder (no trailing '/') resolved from base (the current folder or the output root) with
// no link on its way: a descriptor the caller closes, or -1. The names below the root hold no
// ".." (the extractor made them safe); openat2 checks that too.
int open_folder_below(int base, const std::string& folder) {
    const int direct = open_folder_without_links(base, folder);
    if (direct != kNoOpenat2) return direct;
    // Without openat2: one folder at a time.
    int at = ::openat(base, ".", kFolder);
    size_t pos = 0;
    while (at >= 0 && pos <= folder.size()) {
        size_t end = folder.find('/', pos);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        const int next = ::openat(at, part.c_str(), kFolder | O_NOFOLLOW);
        const int error = errno;
        ::close(at);
        at = next;
        errno = error;
    }
    return at;
}

// Where path is resolved from: the output root for a name that starts with the root's path
// (start: where the part below the root begins) or, when it takes them, a relative name; else
// the current folder.
int base_of(const std::string& path, size_t& start) {
    start = 0;
    if (g_root_folder == AT_FDCWD) return AT_FDCWD;
    if (g_root_takes_relative && !path.empty() && path[0] != '/') return g_root_folder;
    if (path.compare(0, g_root_path.size(), g_root_path) != 0) return AT_FDCWD;
    start = g_root_path.size();
    return g_root_folder;
}

}  // namespace

bool set_output_root(const std::string& folder, const std::u16string& wide_folder, bool relative_names) {
    forget_parent_folder();
    if (g_root_folder >= 0) ::close(g_root_folder);
    g_root_folder = AT_FDCWD;
    g_root_path.clear();
    g_root_takes_relative = relative_names;
    if (folder.empty() && wide_folder.empty()) return true;
    g_root_path = os_path(folder, wide_folder);
    if (g_root_path.back() != '/') g_root_path += '/';
    // The root itself is the user's choice: links on the way to it are followed.
    g_root_folder = ::open(g_root_path.c_str(), kFolder);
    return g_root_folder >= 0;
}

int kept_parent_folder(const std::string& path, std::string& leaf, bool& kept) {
    kept = false;
    size_t start = 0;
    const int base = base_of(path, start);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash < start) {
        leaf = path.substr(start);
        return base;
    }
    leaf = path.substr(slash + 1);
    if (g_kept_folder >= 0 && g_kept_path.size() == slash && path.compare(0, slash, g_kept_path) == 0) {
        kept = true;
        return g_kept_folder;
    }
    // A root that could not be opened (-1) fails every call made from it.
    int folder;
    if (base == AT_FDCWD && path[0] == '/')
        // An absolute name outside the root: its folders are the caller's own choice.
        folder = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), kFolder);
    else
        folder = open_folder_below(base, path.substr(start, slash - start));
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
