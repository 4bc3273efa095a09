// The name the POSIX calls get: the wide name converted to UTF-8 when there is one, else the
// narrow (UTF-8) name, with '\' turned into '/'.
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <string>

namespace zup::platform {

std::string os_path(const std::string& name, const std::u16string& wide_name);

// The folder that holds the path's last component, for the *at calls, and that component in
// leaf: AT_FDCWD or the output root's folder for a name right in it, else a folder kept open for
// the next name in it (the files of a run come folder by folder), which the caller must not
// close. A relative name's folders, and those below the output root of a name under it (see
// set_output_root), are never links: one on the way fails (-1, errno ELOOP or ENOTDIR). Other
// absolute names' folders are the caller's own choice and are followed. kept tells that it was
// the kept folder: if that has gone meanwhile (ENOENT on a call in it), forget it and try once
// more.
int kept_parent_folder(const std::string& path, std::string& leaf, bool& kept);
// Drops the kept folder: after the current folder changed, or a folder was removed or renamed.
void forget_parent_folder();

// The calls by name that change an entry (its mode, its times, its removal) act on the last
// component with an *at call in the folder kept_parent_folder resolves, so that they reach what
// the writes reach: never through a link on the way below the base, and a link as the last
// component is acted on itself. act(folder, leaf) says whether it succeeded (errno when not);
// when the kept folder has gone meanwhile it is tried once more in a folder opened anew. False
// with errno ELOOP or ENOTDIR for a link on the way.
template <typename Act>
bool act_in_parent_folder(std::string path, Act&& act) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (int attempt = 0;; ++attempt) {
        std::string leaf;
        bool kept = false;
        const int folder = kept_parent_folder(path, leaf, kept);
        if (folder == -1) return false;
        // "/" names the root folder itself.
        if (act(folder, leaf.empty() ? "." : leaf.c_str())) return true;
        if (!kept || errno != ENOENT || attempt > 0) return false;
        forget_parent_folder();
    }
}

// Writes out what write_stdout kept back (standard output that is no terminal is written in
// large pieces): before a program starts, before the process ends.
void flush_stdout_buffer();

// The process's umask (read once).
mode_t creation_mask();

}  // namespace zup::platform
