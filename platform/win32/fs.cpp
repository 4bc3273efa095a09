/*
 * Works on folders and directory entries by name, through the wide Win32 calls. Most functions
 * take a narrow and a wide form of the name and let wide_name_of make the one path the system
 * sees; those with only a narrow name convert it with wide_text. A listing runs from find_first
 * through find_next to find_close, and both steps fill the DirEntry through fill_wide. Times pass
 * as 100 ns ticks, and results go back as UTF-8.
 */
#include "platform/fs.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/filetime.h"

#include "platform/codepage.h"
#include "platform/win32/win32_util.h"

namespace zup::platform {

namespace {

// wchar_t is 16 bits wide on Windows, so the units can be taken over as they are, up to the
// terminating null.
std::u16string wide_of(const wchar_t* text) { return std::u16string(reinterpret_cast<const char16_t*>(text)); }

void fill_common(DirEntry& entry, DWORD size_high, DWORD size_low, DWORD attributes, const FILETIME& creation,
                 const FILETIME& access, const FILETIME& modification) {
    // The system gives the size in two 32-bit halves: a high of 1 and a low of 0 make 4 GiB.
    entry.size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    entry.attributes = attributes;
    entry.creation = ticks(creation);
    entry.access = ticks(access);
    entry.modification = ticks(modification);
}

void fill_wide(const WIN32_FIND_DATAW& data, DirEntry& entry) {
    // Callers may reuse one entry for a whole listing, so it is reset first and no field of the
    // previous file stays behind.
    entry = DirEntry{};
    entry.wide = true;
    entry.wide_name = wide_of(data.cFileName);
    entry.name = utf8_text(data.cFileName);
    // Empty when the file has no separate 8.3 name.
    entry.short_name = utf8_text(data.cAlternateFileName);
    fill_common(entry, data.nFileSizeHigh, data.nFileSizeLow, data.dwFileAttributes, data.ftCreationTime,
                data.ftLastAccessTime, data.ftLastWriteTime);
}

}  // namespace

CreateDirectoryResult create_directory(const std::string& name, const std::u16string& wide_name, uint32_t) {
    if (CreateDirectoryW(wide_name_of(name, wide_name).c_str(), nullptr)) return CreateDirectoryResult::kCreated;
    // Read straight after the failed call, before another system call can replace it. A missing
    // parent is told apart so that the caller can create it and try again; a folder that already
    // exists comes back as kFailed.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? CreateDirectoryResult::kParentMissing
                                                                          : CreateDirectoryResult::kFailed;
}

bool remove_directory(const std::string& name, const std::u16string& wide_name) {
    return RemoveDirectoryW(wide_name_of(name, wide_name).c_str()) != 0;
}

// DeleteFileW refuses folders and read-only files: the first belong to remove_directory, the
// second need set_attributes beforehand.
bool delete_entry(const std::string& name, const std::u16string& wide_name) {
    return DeleteFileW(wide_name_of(name, wide_name).c_str()) != 0;
}

// Returns INVALID_FILE_ATTRIBUTES on failure, which callers must test before looking at single
// bits, since that value has all of them set.
uint32_t get_attributes(const std::string& name, const std::u16string& wide_name) {
    return GetFileAttributesW(wide_name_of(name, wide_name).c_str());
}

bool set_attributes(const std::string& name, const std::u16string& wide_name, uint32_t attributes) {
    return SetFileAttributesW(wide_name_of(name, wide_name).c_str(), attributes) != 0;
}

// MoveFileW does not replace an existing target: the rename fails and both entries stay.
bool rename_entry(const std::string& from, const std::u16string& wide_from, const std::string& to,
                  const std::u16string& wide_to) {
    return MoveFileW(wide_name_of(from, wide_from).c_str(), wide_name_of(to, wide_to).c_str()) != 0;
}

// A name whose attributes cannot be read counts as absent, whatever the reason.
bool entry_exists(const std::string& name, const std::u16string& wide_name) {
    return get_attributes(name, wide_name) != INVALID_FILE_ATTRIBUTES;
}

void make_entry_name_writable(std::string&, std::u16string&) {}

// Tests the entry itself, not its target, so a link that leads nowhere is still found. Any reparse
// point counts.
bool is_link(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(wide_text(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool remove_link(const std::string& name) {
    // A junction or a folder link is removed as a folder, without entering it.
    const std::wstring wide = wide_text(name);
    // Read before the attributes are reset below, because the folder bit decides which removal
    // call fits.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A read-only attribute would make the removal fail.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(wide.c_str()) != 0
                                                          : DeleteFileW(wide.c_str()) != 0;
}

std::string current_directory() {
    wchar_t buffer[1024];
    const DWORD length = GetCurrentDirectoryW(1024, buffer);
    // With too small a buffer the call returns the size it needs, 1024 or more here, and the
    // buffer holds no usable path; that case and a failure both give an empty string.
    return length > 0 && length < 1024 ? utf8_text(buffer, static_cast<int>(length)) : std::string();
}

bool set_current_directory(const std::string& name, const std::u16string& wide_name) {
    return SetCurrentDirectoryW(wide_name_of(name, wide_name).c_str()) != 0;
}

// Works on the text of the name and the current directory, so the file need not exist. On failure
// out keeps its old value.
bool full_path_name(const std::string& name, std::string& out) {
    wchar_t buffer[1024];
    wchar_t* file_part = nullptr;
    const DWORD length = GetFullPathNameW(wide_text(name).c_str(), 1024, buffer, &file_part);
    if (length == 0 || length >= 1024) return false;
    out = utf8_text(buffer, static_cast<int>(length));
    return true;
}

bool set_entry_times(const std::string& name, const std::u16string& wide_name, const uint64_t* creation,
                     const uint64_t* access, const uint64_t* modification) {
    // Folders can only be opened for their times on the NT family.
    if (!is_windows_nt()) return false;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; the same call serves files.
    const HANDLE handle = CreateFileW(wide_name_of(name, wide_name).c_str(), GENERIC_WRITE, share, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME times[3];
    if (creation != nullptr) times[0] = filetime(*creation);
    if (access != nullptr) times[1] = filetime(*access);
    if (modification != nullptr) times[2] = filetime(*modification);
    // A null pointer leaves that time as it is, so the unset elements of times are not read.
    const BOOL done = SetFileTime(handle, creation != nullptr ? &times[0] : nullptr,
                                  access != nullptr ? &times[1] : nullptr, modification != nullptr ? &times[2] : nullptr);
    CloseHandle(handle);
    return done != 0;
}

// On success the first match is already in entry, so a caller handles it before asking find_next,
// and must end with find_close. On failure entry is untouched and there is nothing to close.
FindHandle find_first(const std::string& pattern, const std::u16string& wide_pattern, DirEntry& entry) {
    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileW(wide_name_of(pattern, wide_pattern).c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return kInvalidFind;
    fill_wide(data, entry);
    return reinterpret_cast<FindHandle>(handle);
}

// False means the end of the listing or an error alike; the handle stays open either way.
bool find_next(FindHandle handle, DirEntry& entry) {
    if (handle == kInvalidFind) return false;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(reinterpret_cast<HANDLE>(handle), &data)) return false;
    fill_wide(data, entry);
    return true;
}

void find_close(FindHandle handle) {
    if (handle != kInvalidFind) FindClose(reinterpret_cast<HANDLE>(handle));
}

// Reports success without touching anything, so a caller that checks the result carries on.
bool set_unix_mode(const std::string&, const std::u16string&, uint32_t) { return true; }

}  // namespace zup::platform
