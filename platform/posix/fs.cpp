#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/codepage.h"
#include "platform/posix/os_path.h"

namespace zup::platform {

namespace {

constexpr uint32_t kReadOnly = 0x01;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kNormal = 0x80;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochSeconds = 11644473600;

// The wide name (as UTF-8) when there is one, else the narrow one; '\' becomes '/'.
std::string native_path(const std::string& name, const std::u16string& wide_name) {
    std::string path;
    if (wide_name.empty() || !utf16_to_ansi(wide_name, path, SIZE_MAX)) path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Gives leaf in folder the mode bits, never to what a link there points to: a link swapped in
// after the caller looked is refused. The C library pins the entry through /proc for the flag;
// where /proc is missing the entry opened without following takes the bits (kind as checked).
bool chmod_at(int folder, const char* leaf, mode_t bits, mode_t kind) {
    if (fchmodat(folder, leaf, bits, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOTSUP) return false;
    const int fd = openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool done = fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == kind && fchmod(fd, bits) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

uint64_t ticks_from_timespec(const timespec& ts) {
    const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + kEpochSeconds;
    if (seconds < 0) return 0;
    return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(ts.tv_nsec / 100);
}

timespec timespec_from_ticks(uint64_t ticks) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / 10000000u) - kEpochSeconds);
    ts.tv_nsec = static_cast<long>(ticks % 10000000u) * 100;
    return ts;
}

uint32_t attributes_from_mode(mode_t mode) {
    uint32_t attributes = 0;
    if (S_ISDIR(mode)) attributes |= kDirectory;
    if ((mode & S_IWUSR) == 0) attributes |= kReadOnly;
    return attributes != 0 ? attributes : kNormal;
}

void fill_from_stat(const struct stat& st, DirEntry& entry) {
    entry.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    entry.attributes = attributes_from_mode(st.st_mode);
    entry.modification = ticks_from_timespec(st.st_mtim);
    entry.access = ticks_from_timespec(st.st_atim);
    // POSIX keeps no creation time in struct stat; the status change time is the nearest.
    entry.creation = ticks_from_timespec(st.st_ctim);
}

void fill_entry(const std::string& path, const std::string& name, DirEntry& entry) {
    entry = DirEntry{};
    entry.name = name;
    struct stat st;
    // A dangling link is still listed, with what the link itself has.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return;
    fill_from_stat(st, entry);
}

// One UTF-8 character of text at pos: its length.
size_t char_length(const std::string& text, size_t pos) {
    size_t next = pos + 1;
    if (static_cast<uint8_t>(text[pos]) >= 0xC0)
        while (next < text.size() && next < pos + 4 && (static_cast<uint8_t>(text[next]) & 0xC0) == 0x80) ++next;
    return next - pos;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// '*' and '?' without case, as the Windows search matches: "*.*" takes every name, and a
// trailing '.' also matches the end of a name without a dot.
bool glob(const std::string& mask, size_t m, const std::string& name, size_t n) {
    while (m < mask.size()) {
        const char c = mask[m];
        if (c == '*') {
            while (m < mask.size() && mask[m] == '*') ++m;
            if (m == mask.size() || mask.compare(m, std::string::npos, ".*") == 0) return true;
            for (size_t k = n; k <= name.size(); k += k < name.size() ? char_length(name, k) : 1)
                if (glob(mask, m, name, k)) return true;
            return false;
        }
        if (n == name.size()) return c == '.' && glob(mask, m + 1, name, n);
        if (c == '?') {
            n += char_length(name, n);
        } else {
            if (lower(c) != lower(name[n])) return false;
            ++n;
        }
        ++m;
    }
    return n == name.size();
}

struct Search {
    std::string folder;  // with its trailing '/', or empty for the current folder
    std::string mask;
    DIR* dir = nullptr;
};

bool read_next(Search& search, DirEntry& entry) {
    if (search.dir == nullptr) return false;
    while (const dirent* d = readdir(search.dir)) {
        const std::string name = d->d_name;
        if (glob(search.mask, 0, name, 0)) {
            fill_entry(search.folder + name, name, entry);
            return true;
        }
    }
    return false;
}

}  // namespace

CreateDirectoryResult create_directory(const std::string& name, const std::u16string& wide_name, uint32_t mode) {
    const std::string path = native_path(name, wide_name);
    for (int attempt = 0;; ++attempt) {
        std::string leaf;
        bool kept = false;
        const int folder = kept_parent_folder(path, leaf, kept);
        if (folder == -1) {
            // A link on the way is not a missing parent: making folders would not help.
            return errno == ENOENT ? CreateDirectoryResult::kParentMissing : CreateDirectoryResult::kFailed;
        }
        const int made = mkdirat(folder, leaf.c_str(), static_cast<mode_t>((mode & 0777) | S_IRWXU));
        if (made == 0) return CreateDirectoryResult::kCreated;
        if (errno != ENOENT) return CreateDirectoryResult::kFailed;
        if (!kept || attempt > 0) return CreateDirectoryResult::kParentMissing;
        forget_parent_folder();
    }
}

bool remove_directory(const std::string& name, const std::u16string& wide_name) {
    forget_parent_folder();
    return act_in_parent_folder(native_path(name, wide_name), [](int folder, const char* leaf) {
        return unlinkat(folder, leaf, AT_REMOVEDIR) == 0;
    });
}

uint32_t get_attributes(const std::string& name, const std::u16string& wide_name) {
    uint32_t attributes = kNoEntry;
    act_in_parent_folder(native_path(name, wide_name), [&](int folder, const char* leaf) {
        struct stat st;
        if (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // A link has what it points to; a dangling one is an entry too (a file written there
        // replaces the link).
        struct stat target;
        if (S_ISLNK(st.st_mode) && fstatat(folder, leaf, &target, 0) == 0) st = target;
        attributes = attributes_from_mode(st.st_mode);
        return true;
    });
    return attributes;
}

bool set_unix_mode(const std::string& name, const std::u16string& wide_name, uint32_t mode) {
    const mode_t mask = creation_mask();
    return act_in_parent_folder(native_path(name, wide_name), [&](int folder, const char* leaf) {
        struct stat st;
        if (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
        mode_t bits = static_cast<mode_t>(mode) & 0777 & ~mask;
        if (S_ISDIR(st.st_mode)) bits |= S_IRWXU;
        // Usually the file was made with these bits already: one call less per file.
        if ((st.st_mode & 07777) == bits) return true;
        return chmod_at(folder, leaf, bits, st.st_mode & S_IFMT);
    });
}

bool set_attributes(const std::string& name, const std::u16string& wide_name, uint32_t attributes) {
    return act_in_parent_folder(native_path(name, wide_name), [&](int folder, const char* leaf) {
        struct stat st;
        if (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // A link's own mode cannot change, and what it points to is not ours to change. A folder
        // keeps its write bits: read-only on a Windows folder does not stop files being made in it.
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return true;
        mode_t mode = st.st_mode & 07777;
        if (attributes & kReadOnly)
            mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        else
            mode |= S_IWUSR;
        return mode == (st.st_mode & 07777) || chmod_at(folder, leaf, mode, st.st_mode & S_IFMT);
    });
}

bool delete_entry(const std::string& name, const std::u16string& wide_name) {
    return act_in_parent_folder(native_path(name, wide_name), [](int folder, const char* leaf) {
        struct stat st;
        if (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        return unlinkat(folder, leaf, 0) == 0;
    });
}

bool rename_entry(const std::string& from, const std::u16string& wide_from, const std::string& to,
                  const std::u16string& wide_to) {
    // Both folders resolved afresh (a folder renamed earlier may have left the kept one stale),
    // and none kept after: the texts may name other folders now.
    forget_parent_folder();
    std::string from_leaf, to_leaf;
    bool kept = false;
    const int from_found = kept_parent_folder(native_path(from, wide_from), from_leaf, kept);
    if (from_found == -1) return false;
    // Resolving the second name closes the kept folder: the first one is held by a copy.
    const int from_folder = from_found >= 0 ? fcntl(from_found, F_DUPFD_CLOEXEC, 0) : from_found;
    if (from_folder == -1) return false;
    const int to_folder = kept_parent_folder(native_path(to, wide_to), to_leaf, kept);
    const bool done = to_folder != -1 && renameat(from_folder, from_leaf.c_str(), to_folder, to_leaf.c_str()) == 0;
    const int error = errno;
    if (from_folder >= 0) ::close(from_folder);
    forget_parent_folder();
    errno = error;
    return done;
}

bool entry_exists(const std::string& name, const std::u16string& wide_name) {
    return get_attributes(name, wide_name) != kNoEntry;
}

void make_entry_name_writable(std::string& name, std::u16string& wide_name) {
    for (char& c : name)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '_';
    for (char16_t& c : wide_name)
        if (c < 0x20 || c == 0x7F) c = u'_';
}

bool is_link(const std::string& name) {
    return act_in_parent_folder(native_path(name, {}), [](int folder, const char* leaf) {
        struct stat st;
        return fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    });
}

bool remove_link(const std::string& name) {
    return act_in_parent_folder(native_path(name, {}),
                                [](int folder, const char* leaf) { return unlinkat(folder, leaf, 0) == 0; });
}

std::string current_directory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool set_current_directory(const std::string& name, const std::u16string& wide_name) {
    forget_parent_folder();
    return chdir(native_path(name, wide_name).c_str()) == 0;
}

bool full_path_name(const std::string& name, std::string& out) {
    std::string path = native_path(name, {});
    if (path.empty()) return false;
    if (path[0] != '/') {
        const std::string cwd = current_directory();
        if (cwd.empty()) return false;
        path = cwd + "/" + path;
    }
    // "." and ".." resolved in the text, as GetFullPathName does, without asking the disk.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    out.clear();
    for (const std::string& part : parts) out += "/" + part;
    if (out.empty() || path.back() == '/') out += "/";
    return true;
}

bool set_entry_times(const std::string& name, const std::u16string& wide_name, const uint64_t*,
                     const uint64_t* access, const uint64_t* modification) {
    // POSIX has no settable creation time.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (access != nullptr) times[0] = timespec_from_ticks(*access);
    if (modification != nullptr) times[1] = timespec_from_ticks(*modification);
    // A link's own times, never those of what it points to.
    return act_in_parent_folder(native_path(name, wide_name), [&](int folder, const char* leaf) {
        return utimensat(folder, leaf, times, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

FindHandle find_first(const std::string& pattern, const std::u16string& wide_pattern, DirEntry& entry) {
    const std::string path = native_path(pattern, wide_pattern);
    const size_t slash = path.rfind('/');
    auto* search = new Search;
    search->folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    search->mask = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (search->mask.find_first_of("*?") == std::string::npos) {
        // One exact name: no listing needed, and the search ends with it.
        struct stat st;
        if (!search->mask.empty() && lstat(path.c_str(), &st) == 0) {
            // What lstat told holds for all but a link, which has what it points to.
            if (S_ISLNK(st.st_mode)) {
                fill_entry(path, search->mask, entry);
            } else {
                entry = DirEntry{};
                entry.name = search->mask;
                fill_from_stat(st, entry);
            }
            return reinterpret_cast<FindHandle>(search);
        }
    } else {
        search->dir = opendir(search->folder.empty() ? "." : search->folder.c_str());
        if (read_next(*search, entry)) return reinterpret_cast<FindHandle>(search);
    }
    find_close(reinterpret_cast<FindHandle>(search));
    return kInvalidFind;
}

bool find_next(FindHandle handle, DirEntry& entry) {
    if (handle == kInvalidFind) return false;
    return read_next(*reinterpret_cast<Search*>(handle), entry);
}

void find_close(FindHandle handle) {
    if (handle == kInvalidFind) return;
    auto* search = reinterpret_cast<Search*>(handle);
    if (search->dir != nullptr) closedir(search->dir);
    delete search;
}

}  // namespace zup::platform
