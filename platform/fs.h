// Directories, attributes and directory search by name. Names: the narrow one is ANSI (UTF-8 on
// POSIX), a non-empty wide (UTF-16) name is used instead where given; '\' and '/' both separate.
// Attributes are Windows attribute bits; on POSIX read-only maps to the write bits and the
// directory bit to the file type, others read as clear and are ignored when set.
#pragma once
#include <cstdint>
#include <string>

namespace zup::platform {

enum class CreateDirectoryResult { kCreated, kParentMissing, kFailed };
// On POSIX the folders of a relative name are never followed when they are links (kFailed), and
// mode gives the new folder its permission bits (under the umask, the owner's rwx kept).
CreateDirectoryResult create_directory(const std::string& name, const std::u16string& wide_name,
                                       uint32_t mode = 0777);
// The folder a run writes its files under (empty: none). On POSIX it is held open, and the names
// that start with its path (as given here), and with relative_names the relative names too (the
// caller stands in the folder), are resolved beneath it with no link below it followed; the
// folder itself may be reached through links. Windows checks no links on the way and ignores it.
// False when the folder cannot be opened: then nothing is made under it.
#ifdef _WIN32
inline bool set_output_root(const std::string&, const std::u16string&, bool) { return true; }
#else
bool set_output_root(const std::string& folder, const std::u16string& wide_folder, bool relative_names);
#endif
// The calls below by name (all but the search, the current folder and full_path_name) reach on
// POSIX only what create_file reaches: no link is followed on the way of a relative name or
// below the output root (they fail, and get_attributes finds no entry), and a link as the last
// component is acted on itself.
bool remove_directory(const std::string& name, const std::u16string& wide_name);
// Deletes a file (DeleteFile), not a folder.
bool delete_entry(const std::string& name, const std::u16string& wide_name);
// 0xFFFFFFFF when the entry does not exist (a dangling symbolic link exists).
uint32_t get_attributes(const std::string& name, const std::u16string& wide_name);
bool set_attributes(const std::string& name, const std::u16string& wide_name, uint32_t attributes);
// Unix permission bits of an entry written on Unix: rwx for owner, group and others under the
// umask, never setuid, setgid or sticky. A folder keeps its owner's rwx so that its entries can
// still be written. Links are left alone. Nothing on Windows.
bool set_unix_mode(const std::string& name, const std::u16string& wide_name, uint32_t mode);
bool rename_entry(const std::string& from, const std::u16string& wide_from, const std::string& to,
                  const std::u16string& wide_to);
bool entry_exists(const std::string& name, const std::u16string& wide_name);
// An archive entry's name as this system writes it: on POSIX control characters (C0 and DEL),
// which would reach terminals through every listing of the folder, become '_'. Windows, which
// refuses them itself, changes nothing here.
void make_entry_name_writable(std::string& name, std::u16string& wide_name);
// Whether the entry itself is a symbolic link (POSIX) or a reparse point (Windows).
bool is_link(const std::string& name);
// Removes such a link itself, never what it points to.
bool remove_link(const std::string& name);
std::string current_directory();
bool set_current_directory(const std::string& name, const std::u16string& wide_name);
// The absolute form of name (ANSI); false when the system cannot give one.
bool full_path_name(const std::string& name, std::string& out);
// Sets the times of a folder or file by name (UTC ticks since 1601; null leaves one alone).
bool set_entry_times(const std::string& name, const std::u16string& wide_name, const uint64_t* creation,
                     const uint64_t* access, const uint64_t* modification);

// One directory entry as the search returns it.
struct DirEntry {
    // Which form the system answered in: with wide the entry name is wide_name (and name is
    // its ANSI form), otherwise name (and wide_name is empty).
    bool wide = false;
    std::string name;
    std::u16string wide_name;
    std::string short_name;  // 8.3 alternate name, empty when none
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint64_t creation = 0;  // UTC ticks since 1601
    uint64_t access = 0;
    uint64_t modification = 0;
};

using FindHandle = intptr_t;
constexpr FindHandle kInvalidFind = -1;

// The first entry matching the pattern ('*' and '?' in its last component, matched without case
// as the Windows search does). kInvalidFind when none.
FindHandle find_first(const std::string& pattern, const std::u16string& wide_pattern, DirEntry& entry);
bool find_next(FindHandle handle, DirEntry& entry);
void find_close(FindHandle handle);

}  // namespace zup::platform
