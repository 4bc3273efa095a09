/*
 * Turns a refused install destination into a message for the user. The path is made absolute, then
 * walked upwards to the nearest entry that exists, whose type and access rights give the reason.
 * An empty result means that no reason was found, not that the destination works.
 */
#include "platform/deploy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/posix/os_path.h"

namespace zup::platform {

bool is_superuser() { return geteuid() == 0; }

std::string destination_failure(const std::string& destination) {
    std::string full = os_path(destination, {});
    if (full.empty()) return {};
    if (full[0] != '/' && !full_path_name(destination, full)) return {};
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    // The deepest folder on the way that exists is the one that refused a new folder (or the
    // destination itself, when it exists but cannot be entered or written).
    std::string folder = full;
    struct stat info;
    // ENOENT and ENOTDIR mean look one level up: for /opt/a/b with only /opt present, folder
    // becomes /opt/a, then /opt. A plain file on the way also ends the walk, since stat succeeds
    // on it, and is reported below as ENOTDIR.
    while (stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return "cannot use the folder " + full + ": " + std::strerror(errno);
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || folder == "/") return {};
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    int error = 0;
    if (!S_ISDIR(info.st_mode))
        error = ENOTDIR;
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        error = errno;
    if (error == 0) return {};
    std::string text = folder == full ? "cannot install into the folder " + full + ": " + std::strerror(error)
                                      : "cannot create the folder " + full + ": " + folder + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        text += "\nRun the installer with sudo, or choose another folder: --target DIR (or -d DIR).";
    else
        text += "\nChoose another folder: --target DIR (or -d DIR).";
    return text;
}

}  // namespace zup::platform
