/*
 * Carries the program's file operations to Win32, with a HANDLE travelling through the program as
 * a plain FileHandle value. Opening calls pass their result through from_handle, so a failed open
 * arrives as kInvalidFile; the later calls turn the value back with to_handle. Where a name comes
 * in two forms, use_wide picks the W or the A function. The caller owns an opened file and gives
 * it back through close_file.
 */
#include "platform/file.h"

#include <windows.h>

#include "platform/win32/filetime.h"
#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {
HANDLE to_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle from_handle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}
}  // namespace

FileHandle open_file(const std::string& name, const std::u16string& wide_name, bool update, bool shared) {
    // Reading is granted in both modes; update only adds writing. Without shared, the open fails
    // while another handle has the file open for writing, and later writers are kept out until
    // this one closes.
    const DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
    const DWORD share = FILE_SHARE_READ | (shared ? FILE_SHARE_WRITE : 0);
    HANDLE h;
    if (use_wide(wide_name))
        h = CreateFileW(reinterpret_cast<LPCWSTR>(wide_name.c_str()), access, share, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    else
        h = CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return from_handle(h);
}

FileHandle create_file(const std::string& name, const std::u16string& wide_name, uint32_t) {
    const bool wide = use_wide(wide_name);
    const LPCWSTR wide_path = reinterpret_cast<LPCWSTR>(wide_name.c_str());
    // A reparse point (a symbolic link) at the name is removed itself, never written through.
    const DWORD attributes = wide ? GetFileAttributesW(wide_path) : GetFileAttributesA(name.c_str());
    // Folder links stay out of this branch, since DeleteFile removes no folders.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (wide)
            DeleteFileW(wide_path);
        else
            DeleteFileA(name.c_str());
    }
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h;
    if (wide)
        h = CreateFileW(wide_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, flags, nullptr);
    else
        h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, flags,
                        nullptr);
    return from_handle(h);
}

FileHandle create_new_file(const std::string&, const std::u16string&, uint32_t) { return kInvalidFile; }

bool set_new_file_mode(FileHandle, uint32_t, uint32_t, uint32_t) { return false; }

// Appends to what the log already holds: OPEN_ALWAYS keeps an existing file's content, and
// FILE_APPEND_DATA without general write access puts each write at the end.
FileHandle open_log_file(const std::string& name) {
    // The reparse point itself is opened, never followed; only an ordinary disk file is taken.
    HANDLE h = CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
    BY_HANDLE_FILE_INFORMATION info;
    // The name may have opened a device or a pipe, so the type is asked of the handle itself, not
    // of the name. A refused handle is closed here, as the caller gets nothing to close.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        return kInvalidFile;
    }
    return from_handle(h);
}

// Returns the bytes read, possibly fewer than asked; 0 is the end of the file and -1 a failure.
int32_t read_file(FileHandle file, void* buffer, uint32_t size) {
    DWORD got = 0;
    if (!ReadFile(to_handle(file), buffer, size, &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
}

// A short write counts as failure, but written still receives the count that got through.
bool write_file(FileHandle file, const void* buffer, uint32_t size, uint32_t* written) {
    DWORD put = 0;
    const BOOL ok = WriteFile(to_handle(file), buffer, size, &put, nullptr);
    if (written != nullptr) *written = put;
    return ok && put == size;
}

int64_t seek_file(FileHandle file, int64_t offset, int method) {
    // SetFilePointer takes the offset in two halves and returns the new position the same way, its
    // upper half through high. The shift keeps the sign: -1 from the end goes in as high -1 and
    // low 0xFFFFFFFF.
    LONG high = static_cast<LONG>(offset >> 32);
    const DWORD low = SetFilePointer(to_handle(file), static_cast<LONG>(offset & 0xFFFFFFFF), &high,
                                     method == 0 ? FILE_BEGIN : method == 1 ? FILE_CURRENT : FILE_END);
    // 0xFFFFFFFF is also the valid lower half of a position such as 4 GiB - 1, so only the error
    // code tells it from a failure.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    // A high of 1 and a low of 5 give 4294967301. low is unsigned, so its top bit does not spill
    // into the upper half.
    return (static_cast<int64_t>(high) << 32) | low;
}

// Cuts or extends the file at the current position, so seek_file comes first.
bool set_end_of_file(FileHandle file) { return SetEndOfFile(to_handle(file)) != 0; }

bool close_file(FileHandle file) { return CloseHandle(to_handle(file)) != 0; }

bool is_char_device_or_pipe(FileHandle file) {
    const DWORD type = GetFileType(to_handle(file));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool set_file_times(FileHandle file, const uint64_t* creation, const uint64_t* access, const uint64_t* modification) {
    FILETIME times[3];
    const uint64_t* given[3] = {creation, access, modification};
    FILETIME* pass[3] = {nullptr, nullptr, nullptr};
    // A time not given keeps its null pointer, which SetFileTime takes as "leave this one
    // unchanged".
    for (int i = 0; i < 3; ++i)
        if (given[i] != nullptr) pass[i] = &(times[i] = filetime(*given[i]));
    return SetFileTime(to_handle(file), pass[0], pass[1], pass[2]) != 0;
}

bool remove_file(const std::string& name, const std::u16string& wide_name) {
    if (use_wide(wide_name)) return DeleteFileW(reinterpret_cast<LPCWSTR>(wide_name.c_str())) != 0;
    return DeleteFileA(name.c_str()) != 0;
}

}  // namespace zup::platform
