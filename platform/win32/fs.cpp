/*
 * Handles folders, attributes, renames, links, timestamps and directory listings through Win32.
 * Most functions take a name in both ANSI and UTF-16, and use_wide picks the call; the link and
 * path queries work on the ANSI name alone. A listing keeps its state in a heap-allocated Search:
 * find_first creates it and already delivers the first entry, find_next delivers the later ones,
 * and find_close must end it once to release both the system handle and the memory.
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

// The pointer is good only while the string lives unchanged.
const wchar_t* as_wchar(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }


std::u16string wide_of(const wchar_t* text) { return std::u16string(reinterpret_cast<const char16_t*>(text)); }

// A FindHandle is the address of one of these. The wide flag records which family of calls opened
// the search, since continuing it needs the same family and its matching data structure.
struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool wide = false;
};

void fill_common(DirEntry& entry, DWORD size_high, DWORD size_low, DWORD attributes, const FILETIME& creation,
                 const FILETIME& access, const FILETIME& modification) {
    // The size arrives in two halves: high 1 and low 0 make 4294967296 bytes.
    entry.size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    entry.attributes = attributes;
    entry.creation = ticks(creation);
    entry.access = ticks(access);
    entry.modification = ticks(modification);
}

void fill_wide(const WIN32_FIND_DATAW& data, DirEntry& entry) {
    // Callers may reuse one entry for a whole listing, so everything from the previous file is
    // cleared first.
    entry = DirEntry{};
    entry.wide = true;
    entry.wide_name = wide_of(data.cFileName);
    // The result is not checked because wide_name keeps the exact name; if the conversion fails,
    // the ANSI name is empty. The capacity allows four bytes for each of MAX_PATH units.
    utf16_to_ansi(entry.wide_name, entry.name, MAX_PATH * 4);
    utf16_to_ansi(wide_of(data.cAlternateFileName), entry.short_name, 64);
    fill_common(entry, data.nFileSizeHigh, data.nFileSizeLow, data.dwFileAttributes, data.ftCreationTime,
                data.ftLastAccessTime, data.ftLastWriteTime);
}

void fill_narrow(const WIN32_FIND_DATAA& data, DirEntry& entry) {
    entry = DirEntry{};
    entry.name = data.cFileName;
    entry.short_name = data.cAlternateFileName;
    fill_common(entry, data.nFileSizeHigh, data.nFileSizeLow, data.dwFileAttributes, data.ftCreationTime,
                data.ftLastAccessTime, data.ftLastWriteTime);
}

}  // namespace

CreateDirectoryResult create_directory(const std::string& name, const std::u16string& wide_name, uint32_t) {
    const BOOL done = use_wide(wide_name) ? CreateDirectoryW(as_wchar(wide_name), nullptr)
                                          : CreateDirectoryA(name.c_str(), nullptr);
    if (done) return CreateDirectoryResult::kCreated;
    const DWORD error = GetLastError();
    // A missing parent is reported apart, so that a caller can make it and try again: "a\b"
    // without "a" gives kParentMissing. A folder that already exists gives kFailed, like any other
    // error.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? CreateDirectoryResult::kParentMissing
                                                                          : CreateDirectoryResult::kFailed;
}

// Removes only an empty folder.
bool remove_directory(const std::string& name, const std::u16string& wide_name) {
    return use_wide(wide_name) ? RemoveDirectoryW(as_wchar(wide_name)) != 0 : RemoveDirectoryA(name.c_str()) != 0;
}

bool delete_entry(const std::string& name, const std::u16string& wide_name) {
    return use_wide(wide_name) ? DeleteFileW(as_wchar(wide_name)) != 0 : DeleteFileA(name.c_str()) != 0;
}

// Failure gives INVALID_FILE_ATTRIBUTES, which has every bit set, so compare with that value
// before testing single attributes.
uint32_t get_attributes(const std::string& name, const std::u16string& wide_name) {
    return use_wide(wide_name) ? GetFileAttributesW(as_wchar(wide_name)) : GetFileAttributesA(name.c_str());
}

bool set_attributes(const std::string& name, const std::u16string& wide_name, uint32_t attributes) {
    return use_wide(wide_name) ? SetFileAttributesW(as_wchar(wide_name), attributes) != 0
                               : SetFileAttributesA(name.c_str(), attributes) != 0;
}

bool rename_entry(const std::string& from, const std::u16string& wide_from, const std::string& to,
                  const std::u16string& wide_to) {
    // No system call takes one name of each kind, so the wide form is used only when both names
    // qualify. Otherwise both ANSI names are used and must be filled in. An existing target file
    // is not replaced: the call fails.
    if (use_wide(wide_from) && use_wide(wide_to)) return MoveFileW(as_wchar(wide_from), as_wchar(wide_to)) != 0;
    return MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool entry_exists(const std::string& name, const std::u16string& wide_name) {
    return get_attributes(name, wide_name) != INVALID_FILE_ATTRIBUTES;
}

// Nothing to do on Windows; both names stay as given.
void make_entry_name_writable(std::string&, std::u16string&) {}

bool is_link(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    // Looks at the entry itself and not at its target, so a link whose target is gone is still
    // recognised. Junctions carry the same attribute and count as well.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool remove_link(const std::string& name) {
    // A junction or a folder link is removed as a folder, without entering it.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A read-only entry could not be deleted, so its attributes are reset first. The folder test
    // below uses the value read before this change.
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryA(name.c_str()) != 0
                                                          : DeleteFileA(name.c_str()) != 0;
}

std::string current_directory() {
    char buffer[1024];
    const DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
    // When the buffer is too small, the call returns the size it needs instead of a path. Such a
    // length is rejected, so the result is empty and never a cut path.
    return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

bool set_current_directory(const std::string& name, const std::u16string& wide_name) {
    // The current folder belongs to the whole process, so relative names used anywhere afterwards
    // start from it.
    return use_wide(wide_name) ? SetCurrentDirectoryW(as_wchar(wide_name)) != 0
                               : SetCurrentDirectoryA(name.c_str()) != 0;
}

bool full_path_name(const std::string& name, std::string& out) {
    char buffer[1024];
    char* file_part = nullptr;
    const DWORD length = GetFullPathNameA(name.c_str(), sizeof(buffer), buffer, &file_part);
    // The path is worked out from the text alone, so success does not mean that the file exists. A
    // length of 1024 or more means that nothing usable was stored.
    if (length == 0 || length >= sizeof(buffer)) return false;
    out.assign(buffer, length);
    return true;
}

bool set_entry_times(const std::string& name, const std::u16string& wide_name, const uint64_t* creation,
                     const uint64_t* access, const uint64_t* modification) {
    // Folders can only be opened for their times on the NT family.
    if (!is_windows_nt()) return false;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder. Sharing both reading and
    // writing lets the open succeed while others use the entry.
    const HANDLE handle =
        use_wide(wide_name)
            ? CreateFileW(as_wchar(wide_name), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr)
            : CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME times[3];
    // A slot without a given time stays unset and is never passed on; the null sent in its place
    // leaves that time as it is.
    if (creation != nullptr) times[0] = filetime(*creation);
    if (access != nullptr) times[1] = filetime(*access);
    if (modification != nullptr) times[2] = filetime(*modification);
    const BOOL done = SetFileTime(handle, creation != nullptr ? &times[0] : nullptr,
                                  access != nullptr ? &times[1] : nullptr, modification != nullptr ? &times[2] : nullptr);
    CloseHandle(handle);
    return done != 0;
}

FindHandle find_first(const std::string& pattern, const std::u16string& wide_pattern, DirEntry& entry) {
    auto* search = new Search;
    // The system decides here, not use_wide: NT lists in UTF-16 even for an ANSI pattern, so names
    // outside the code page arrive whole. Each branch converts the pattern only when its own form
    // is empty.
    if (is_windows_nt()) {
        std::u16string wide = wide_pattern;
        if (wide.empty()) ansi_to_utf16(pattern, wide, 32768);
        WIN32_FIND_DATAW data;
        search->handle = FindFirstFileW(as_wchar(wide), &data);
        search->wide = true;
        if (search->handle != INVALID_HANDLE_VALUE) fill_wide(data, entry);
    } else {
        std::string narrow = pattern;
        if (narrow.empty()) utf16_to_ansi(wide_pattern, narrow, 32768);
        WIN32_FIND_DATAA data;
        search->handle = FindFirstFileA(narrow.c_str(), &data);
        if (search->handle != INVALID_HANDLE_VALUE) fill_narrow(data, entry);
    }
    // No match and a real error look the same to the caller. The Search is freed here because no
    // handle goes out that find_close could release.
    if (search->handle == INVALID_HANDLE_VALUE) {
        delete search;
        return kInvalidFind;
    }
    return reinterpret_cast<FindHandle>(search);
}

bool find_next(FindHandle handle, DirEntry& entry) {
    if (handle == kInvalidFind) return false;
    const auto* search = reinterpret_cast<Search*>(handle);
    if (search->wide) {
        WIN32_FIND_DATAW data;
        // False means the end of the listing or an error; either way the entry keeps its last
        // content and the handle still has to be closed.
        if (!FindNextFileW(search->handle, &data)) return false;
        fill_wide(data, entry);
    } else {
        WIN32_FIND_DATAA data;
        if (!FindNextFileA(search->handle, &data)) return false;
        fill_narrow(data, entry);
    }
    return true;
}

void find_close(FindHandle handle) {
    if (handle == kInvalidFind) return;
    auto* search = reinterpret_cast<Search*>(handle);
    // Search handles need FindClose, not CloseHandle. The caller's handle points to freed memory
    // after this.
    FindClose(search->handle);
    delete search;
}

// Unix modes are ignored here, and true keeps callers from taking that for a failure.
bool set_unix_mode(const std::string&, const std::u16string&, uint32_t) { return true; }

}  // namespace zup::platform
