#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/os_path.h"

namespace zup::platform {

FileHandle open_file(const std::string& name, const std::u16string& wide_name, bool update, bool) {
    const std::string path = os_path(name, wide_name);
    const int fd = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return kInvalidFile;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kInvalidFile;
    }
    return fd;
}

namespace {

// Makes the file at name from the folder kept open for the run's last file; a kept folder that
// went away meanwhile is opened anew once. With replace, what stands at the name is removed
// first, never written through: a link there (dangling or not) or another user's file goes, and
// O_EXCL with O_NOFOLLOW makes sure the file is our new one. Without it whatever has the name
// (a link included) makes this fail.
FileHandle create_at(const std::string& name, const std::u16string& wide_name, uint32_t mode, bool replace) {
    const std::string path = os_path(name, wide_name);
    for (int attempt = 0;; ++attempt) {
        std::string leaf;
        bool kept = false;
        const int folder = kept_parent_folder(path, leaf, kept);
        if (folder == -1) return kInvalidFile;
        struct stat st;
        if (replace && fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            unlinkat(folder, leaf.c_str(), 0);
        const int fd = ::openat(folder, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                static_cast<mode_t>(mode & 0777));
        if (fd >= 0) return fd;
        if (!kept || errno != ENOENT || attempt > 0) return kInvalidFile;
        forget_parent_folder();
    }
}

}  // namespace

FileHandle create_file(const std::string& name, const std::u16string& wide_name, uint32_t mode) {
    return create_at(name, wide_name, mode, true);
}

// The general way (create_file's) handles a name that is taken.
FileHandle create_new_file(const std::string& name, const std::u16string& wide_name, uint32_t mode) {
    return create_at(name, wide_name, mode, false);
}

bool set_new_file_mode(FileHandle file, uint32_t mode, uint32_t attributes, uint32_t unix_mode) {
    constexpr uint32_t kReadOnly = 0x01;
    const mode_t made = static_cast<mode_t>(mode & 0777) & ~creation_mask();
    // What set_attributes and then set_unix_mode would make of a regular file with these bits.
    mode_t wanted = made;
    if (attributes & kReadOnly)
        wanted &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        wanted |= S_IWUSR;
    if (unix_mode != 0) wanted = static_cast<mode_t>(unix_mode & 0777) & ~creation_mask();
    return wanted == made || fchmod(static_cast<int>(file), wanted) == 0;
}

FileHandle open_log_file(const std::string& name) {
    // O_NOFOLLOW: a link planted at the name would send the lines (and the creation) elsewhere.
    const int fd = ::open(os_path(name, {}).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          0600);
    if (fd < 0) return kInvalidFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kInvalidFile;
    }
    return fd;
}

int32_t read_file(FileHandle file, void* buffer, uint32_t size) {
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    // A short read from a regular file only happens at its end; pipes may deliver in pieces.
    while (done < size) {
        const ssize_t got = ::read(static_cast<int>(file), out + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

bool write_file(FileHandle file, const void* buffer, uint32_t size, uint32_t* written) {
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(static_cast<int>(file), in + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (put == 0) break;
        done += static_cast<uint32_t>(put);
    }
    if (written != nullptr) *written = done;
    return done == size;
}

int64_t seek_file(FileHandle file, int64_t offset, int method) {
    const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    const int fd = static_cast<int>(file);
    off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (pos < 0 && errno == EINVAL && whence == SEEK_SET && offset > 0) {
        // Beyond what the file system can address (a damaged archive's block position): as on
        // Windows, where such a seek succeeds, the position is past the end and reads find
        // nothing.
        struct stat st;
        if (fstat(fd, &st) == 0 && offset > st.st_size) pos = ::lseek(fd, 0, SEEK_END);
    }
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

bool set_end_of_file(FileHandle file) {
    const off_t pos = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
    return pos >= 0 && ::ftruncate(static_cast<int>(file), pos) == 0;
}

bool close_file(FileHandle file) { return ::close(static_cast<int>(file)) == 0; }

bool is_char_device_or_pipe(FileHandle file) {
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

namespace {
constexpr uint64_t kTicksTo1970 = 116444736000000000ULL;

timespec to_timespec(const uint64_t* ticks) {
    timespec ts{};
    if (ticks == nullptr) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const int64_t since_1970 = static_cast<int64_t>(*ticks - kTicksTo1970);
    int64_t sec = since_1970 / 10000000;
    int64_t rest = since_1970 % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}
}  // namespace

bool set_file_times(FileHandle file, const uint64_t*, const uint64_t* access, const uint64_t* modification) {
    // POSIX keeps no creation time.
    if (access == nullptr && modification == nullptr) return true;
    const timespec times[2] = {to_timespec(access), to_timespec(modification)};
    return futimens(static_cast<int>(file), times) == 0;
}

bool remove_file(const std::string& name, const std::u16string& wide_name) {
    return act_in_parent_folder(os_path(name, wide_name),
                                [](int folder, const char* leaf) { return unlinkat(folder, leaf, 0) == 0; });
}

}  // namespace zup::platform
