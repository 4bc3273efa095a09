// Path strings (ANSI; '\' and '/' both separate components), names made safe to create under
// the destination, volume names, wildcard masks, and the file-system calls by name. Narrow
// scans step over double-byte characters (see charset.h), so a trail byte equal to '\' or '.' is
// never taken for a separator or a dot. Positions are byte offsets; npos means "none".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zup {

struct ArchiveTime;

inline bool is_separator(char c) { return c == '\\' || c == '/'; }
inline bool is_separator_w(char16_t c) { return c == u'\\' || c == u'/'; }

// ---------------------------------------------------------------------------------------------
// Name parts
// ---------------------------------------------------------------------------------------------

// After the last separator; else 2 when the path starts with "X:", else 0.
size_t name_part(std::string_view path);
size_t name_part_w(std::u16string_view path);
// The first byte of the last character; 0 for an empty path.
size_t point_to_last_char(std::string_view path);
// The last '.' of the file-name part, or npos.
size_t get_extension(std::string_view path);
// The extension exists and equals ext (no dot), without case.
bool has_extension(std::string_view path, std::string_view ext);
// '*' or '?' in the wide name when it is not empty, else in the narrow one.
bool has_wildcards(std::string_view name, std::u16string_view wide_name = {});
// The path up to its file-name part, trailing separator included.
std::string get_folder_part(std::string_view path);
// Cuts the file-name part off: C:\x -> C:\, C:x -> C:, C:\a\b -> C:\a, a\b -> a, x -> "".
void remove_name(std::string& path);
void slashes_to_backslashes(std::string& path);
bool has_drive_letter(std::string_view path);
// "X:\" for a drive path; "\\server\share\" for a UNC path (the whole path when nothing
// follows the share); else empty.
std::string get_path_root(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Names from the archive
// ---------------------------------------------------------------------------------------------

// False for an empty name, a ':' at position 2 or later, a character below 32, or any of
// ? * < > | and the double quote.
bool is_valid_name(std::string_view name);
// A name of an entry in a folder, and nothing else: not empty, no separator, no drive ("C:"),
// not "." or a run of dots that a system takes for the parent.
bool is_plain_name(std::string_view name);
// A relative path that stays below the folder it is taken in: not absolute ('\\' or '/' first), no
// drive ("C:"), no component that a system takes for the parent ("..", "...", ".. ").
bool stays_inside(std::string_view path);
// With all: each of ? * < > | " and each character below 32 becomes '_'; without: only ? and *.
// A ':' at position 2 or later becomes '_' either way.
void fix_invalid_name(std::string& name, bool all);
// The number after the last ';' of the name (a file version suffix), 0 when none; with cut the
// name (and the wide name, when given and it has a ';') ends at the ';'.
uint32_t take_version_number(std::string& name, std::u16string* wide_name, bool cut);
// Drops what could lead outside the destination: drive prefixes, UNC server and share, leading
// separators and dots, and everything up to the last ".." component. Returns the position
// where the safe part starts; with out, copies it there (at most 1023 characters).
size_t make_safe_path(std::string_view path, std::string* out = nullptr);
size_t make_safe_path_w(std::u16string_view path, std::u16string* out = nullptr);
// In place: name.zup -> name.z00 -> name.z01 (old_style) or name.part1.zup -> name.part2.zup.
// ".exe", ".sfx" and a missing or empty extension count as ".zup".
void next_volume_name(std::string& name, bool old_style);

// ---------------------------------------------------------------------------------------------
// Wildcards
// ---------------------------------------------------------------------------------------------

// match_wildcard modes: a kind in the low 16 bits, kMatchCaseSensitive on top.
enum MatchKind : uint32_t {
    kMatchNames = 0,           // only the file-name parts are compared
    kMatchSubpath = 1,         // the mask also matches its own leading folders; else same folder
    kMatchExactPath = 2,       // the folder parts must be equal
    kMatchSubfolders = 3,      // the name's folder starts with the mask's folder
    kMatchWildSubfolders = 4,  // as kMatchSubfolders with wildcards in the mask, else same folder
};
constexpr uint32_t kMatchCaseSensitive = 0x80000000u;

bool match_wildcard(std::string_view mask, std::string_view name, uint32_t mode);
// '*' and '?' with the DOS habits for dots: "*.*" and "*." match a name without a dot.
bool match_pattern(std::string_view pattern, std::string_view name, bool case_sensitive);

// ---------------------------------------------------------------------------------------------
// File system by name (the wide name is used instead where given and not empty)
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

enum CreateFolderResult : int { kFolderCreated = 0, kFolderFailed = 1, kFolderParentMissing = 2 };
// Creates one folder and gives it the attributes.
int create_folder(const std::string& name, const std::u16string& wide_name, uint32_t attributes,
                  uint32_t unix_mode = 0777);
// Creates every missing folder of the name: its parents, and the name itself unless
// last_is_file. Failures are ignored; the caller checks the result afterwards.
void create_path(const std::string& name, const std::u16string& wide_name, bool last_is_file);
// The outermost folder of name that is not there yet, walked as create_path walks it (the part
// up to a separator, or all of name); empty when every folder of it is there.
std::string first_missing_folder(const std::string& name);
bool file_exists(const std::string& name, const std::u16string& wide_name = {});
uint32_t get_file_attributes(const std::string& name, const std::u16string& wide_name = {});
inline bool is_folder(uint32_t attributes) {
    return attributes != kInvalidAttributes && (attributes & kAttributeDirectory) != 0;
}
bool set_file_attributes(const std::string& name, const std::u16string& wide_name, uint32_t attributes);
inline bool clear_file_attributes(const std::string& name, const std::u16string& wide_name = {}) {
    return set_file_attributes(name, wide_name, 0);
}
bool delete_file(const std::string& name, const std::u16string& wide_name = {});
// The absolute form of name; name itself when the system cannot give one.
std::string full_path(const std::string& name);
// Sets a folder's (or file's) times by name; absent (null or year 0) times stay. A read-only
// entry is made writable around the call.
void set_folder_times(const std::string& name, const ArchiveTime* modification,
                      const ArchiveTime* creation = nullptr, const ArchiveTime* access = nullptr);

}  // namespace zup
