#include "support/path.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/fs.h"
#include "support/charset.h"
#include "support/file_time.h"

namespace zup {

namespace {

// The same value as the npos of the UTF-16 views, so the templates below use it for both character
// types.
constexpr size_t npos = std::string_view::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Needs pos below the size. The cast matters because char may be signed, and a byte from 128 up
// would then give a negative index.
bool is_lead(std::string_view text, size_t pos) {
    const DbcsTable& table = dbcs_table();
    return table.multibyte && table.lead[static_cast<uint8_t>(text[pos])];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Name parts
// ---------------------------------------------------------------------------------------------

size_t name_part(std::string_view path) {
    // The scan has to run forward from the start: going backwards, a byte equal to '\' could not
    // be told from the second half of a double-byte character.
    size_t after_separator = npos;
    for (size_t pos = 0; pos < path.size(); pos = char_next(path, pos))
        if (is_separator(path[pos])) after_separator = pos + 1;
    if (after_separator != npos) return after_separator;
    if (path.size() >= 2 && path[1] == ':' && !is_lead(path, 0)) return 2;
    return 0;
}

size_t name_part_w(std::u16string_view path) {
    // UTF-16 has no such trail bytes, as neither half of a surrogate pair can equal a separator,
    // so this form may search from the end.
    for (size_t pos = path.size(); pos > 0; --pos)
        if (is_separator_w(path[pos - 1])) return pos;
    if (path.size() >= 2 && path[1] == u':') return 2;
    return 0;
}

// An empty path also gives 0, which is then no valid index, so a caller that reads the character
// must rule out the empty path first.
size_t point_to_last_char(std::string_view path) {
    size_t last = 0;
    for (size_t pos = 0; pos < path.size(); pos = char_next(path, pos)) last = pos;
    return last;
}

size_t get_extension(std::string_view path) {
    // Only the file-name part is searched, so the dot of a folder does not count: a.b\c has no
    // extension.
    const size_t name = name_part(path);
    const size_t dot = find_last_char(path.substr(name), '.');
    return dot == npos ? npos : name + dot;
}

bool has_extension(std::string_view path, std::string_view ext) {
    const size_t dot = get_extension(path);
    return dot != npos && compare_nocase(path.substr(dot + 1), ext) == 0;
}

bool has_wildcards(std::string_view name, std::u16string_view wide_name) {
    if (!wide_name.empty()) return wide_name.find_first_of(u"*?") != std::u16string_view::npos;
    return find_char(name, '*') != npos || find_char(name, '?') != npos;
}

std::string get_folder_part(std::string_view path) { return std::string(path.substr(0, name_part(path))); }

void remove_name(std::string& path) {
    const size_t name = name_part(path);
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (name <= 1 || (drive && name <= 3))
        path.resize(name);
    else
        path.resize(name - 1);
}

void slashes_to_backslashes(std::string& path) {
    for (size_t pos = 0; pos < path.size(); pos = char_next(path, pos))
        if (path[pos] == '/') path[pos] = '\\';
}

bool has_drive_letter(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char c = platform::upper_ansi_char(path[0]);
    return c >= 'A' && c <= 'Z';
}

std::string get_path_root(std::string_view path) {
    if (has_drive_letter(path)) return std::string{path[0], ':', '\\'};
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return {};
    // \\server\share\ : the separator after the server, then the one after the share.
    size_t pos = 2;
    // In \\srv\share\dir the count starts behind the two leading separators, so the one after srv
    // is the first and the one after share the second; the result is \\srv\share\.
    for (int separators = 0; pos < path.size(); pos = char_next(path, pos)) {
        if (is_separator(path[pos]) && ++separators == 2) return std::string(path.substr(0, pos + 1));
    }
    return std::string(path);
}

// ---------------------------------------------------------------------------------------------
// Names from the archive
// ---------------------------------------------------------------------------------------------

namespace {

bool is_forbidden(char c, bool all) {
    if (c == '?' || c == '*') return true;
    if (!all) return false;
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as control characters.
    return static_cast<uint8_t>(c) < 32 || c == '<' || c == '>' || c == '|' || c == '"';
}

}  // namespace

bool is_valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (size_t pos = 0; pos < name.size(); pos = char_next(name, pos)) {
        const char c = name[pos];
        if (is_lead(name, pos)) continue;
        // A ':' at position 1 passes, as it may belong to a drive prefix.
        if ((c == ':' && pos >= 2) || is_forbidden(c, true)) return false;
    }
    return true;
}

void fix_invalid_name(std::string& name, bool all) {
    for (size_t pos = 0; pos < name.size(); pos = char_next(name, pos)) {
        char& c = name[pos];
        if (is_lead(name, pos)) continue;
        // One byte replaces one byte, so the length and the positions still to be scanned do not
        // change.
        if ((c == ':' && pos >= 2) || is_forbidden(c, all)) c = '_';
    }
}

bool is_plain_name(std::string_view name) {
    // The "." needs its own test: with a single dot it is no parent component, so stays_inside
    // accepts it. Drives and ".." are turned down there.
    return !name.empty() && name != "." && stays_inside(name) && find_char(name, '\\') == npos &&
           find_char(name, '/') == npos;
}

uint32_t take_version_number(std::string& name, std::u16string* wide_name, bool cut) {
    uint32_t number = 0;
    const size_t semicolon = find_last_char(name, ';');
    if (semicolon != npos) {
        // The number is read before the cut, which would remove it.
        number = leading_number(std::string_view(name).substr(semicolon + 1));
        if (cut) name.resize(semicolon);
    }
    if (wide_name != nullptr) {
        const size_t wide_semicolon = wide_name->rfind(u';');
        if (wide_semicolon != std::u16string::npos) {
            // The wide name is asked only when the narrow one gave no number or 0. Its cut is made
            // at its own ';' and does not depend on the narrow result.
            if (number == 0) number = leading_number_wide(std::u16string_view(*wide_name).substr(wide_semicolon + 1));
            if (cut) wide_name->resize(wide_semicolon);
        }
    }
    return number;
}

namespace {

// A component that a system may resolve to the parent folder: "..", and also dots and spaces
// with at least two dots (Windows drops trailing dots and spaces, so ".. " and "..." lead up).
template <typename Char>
bool is_parent_component(std::basic_string_view<Char> part) {
    // An empty component and a single "." do not reach two dots and are let through, and so is a
    // name like a..b, because its first letter ends the loop.
    int dots = 0;
    for (Char c : part) {
        if (c == Char('.'))
            ++dots;
        else if (c != Char(' '))
            return false;
    }
    return dots >= 2;
}

// Both forms of make_safe_path; next steps over a whole character of the text.
template <typename Char, typename Next>
size_t safe_path_start(std::basic_string_view<Char> path, Next next) {
    const auto sep = [](Char c) { return c == Char('\\') || c == Char('/'); };
    // 1. Everything up to and including the last parent component goes.
    size_t start = 0;
    size_t component = 0;
    // The end of the text closes the last component too, so the test comes before the exit. For
    // a\..\b the component ".." ends at 4 and start becomes 5, leaving b; for a\.. nothing is
    // left.
    for (size_t pos = 0;; pos = next(path, pos)) {
        if (pos >= path.size() || sep(path[pos])) {
            if (is_parent_component(path.substr(component, pos - component)))
                start = pos < path.size() ? pos + 1 : pos;
            if (pos >= path.size()) break;
            component = pos + 1;
        }
    }
    // 2. Drive prefixes, UNC server and share, and leading runs of separators and dots, until
    //    none is left.
    for (;;) {
        const size_t before = start;
        if (start + 1 < path.size() && path[start + 1] == Char(':')) start += 2;
        if (start + 1 < path.size() && sep(path[start]) && sep(path[start + 1])) {
            size_t pos = start + 2;
            int separators = 0;
            for (; pos < path.size(); pos = next(path, pos))
                if (sep(path[pos]) && ++separators == 2) break;
            // \\srv\share\x becomes x. With fewer than two further separators, as in \\srv\x,
            // start stays here and the run below takes off just the leading separators, which
            // leaves srv\x.
            if (separators == 2) start = pos + 1;
        }
        // Dots go only when a separator follows them in the run: .\x becomes x, but .hidden keeps
        // its dot.
        size_t last_separator = npos;
        for (size_t pos = start; pos < path.size() && (sep(path[pos]) || path[pos] == Char('.')); ++pos)
            if (sep(path[pos])) last_separator = pos;
        if (last_separator != npos) start = last_separator + 1;
        if (start == before || start >= path.size()) break;
    }
    // 3. Step 1 leaves no ".." behind, so nothing remains to be cut here.
    return std::min(start, path.size());
}

}  // namespace

// Refuses a path instead of repairing it, as make_safe_path does. One parent component is enough,
// so a\..\b fails although it would resolve to a place inside.
bool stays_inside(std::string_view path) {
    if (path.empty()) return true;
    if (is_separator(path[0]) || (path.size() >= 2 && path[1] == ':')) return false;
    size_t component = 0;
    for (size_t pos = 0;; pos = char_next(path, pos)) {
        if (pos >= path.size() || (!is_lead(path, pos) && is_separator(path[pos]))) {
            if (is_parent_component(path.substr(component, pos - component))) return false;
            if (pos >= path.size()) return true;
            component = pos + 1;
        }
    }
}

size_t make_safe_path(std::string_view path, std::string* out) {
    // The result is an offset into the path as given; the length limit below shortens the copy in
    // out, not this value.
    const size_t start =
        safe_path_start(path, [](std::string_view text, size_t pos) { return char_next(text, pos); });
    if (out != nullptr) {
        size_t end = start;
        // At most 1023 characters, never splitting a double-byte character.
        while (end < path.size()) {
            const size_t next = char_next(path, end);
            if (next - start > kNameCapacity - 1) break;
            end = next;
        }
        out->assign(path.substr(start, end - start));
    }
    return start;
}

size_t make_safe_path_w(std::u16string_view path, std::u16string* out) {
    // Single steps are enough here, since no half of a surrogate pair equals a separator, a dot or
    // a colon.
    const size_t start = safe_path_start(path, [](std::u16string_view, size_t pos) { return pos + 1; });
    if (out != nullptr) out->assign(path.substr(start, kNameCapacity - 1));
    return start;
}

namespace {

// name.zup -> name.z00; name.z00 -> name.z01; name.z99 -> name.{00; name.999 -> name.A00.
void next_old_style(std::string& name, size_t dot) {
    // Counting needs two digits behind the first character of the extension; any other extension
    // starts a new series in the branch below.
    if (dot + 3 < name.size() && is_digit(name[dot + 2]) && is_digit(name[dot + 3])) {
        // Carries from the right: in z09 the 9 turns to 0 and the 0 before it to 1, giving z10.
        // The loop ends at dot + 1 at the latest, so the carry never reaches the dot.
        for (size_t pos = name.size() - 1;; --pos) {
            if (pos == dot + 1) {
                // The character after '9' is ':', which is_valid_name refuses this far into a
                // name, so the count goes on with 'A'.
                name[pos] = name[pos] == '9' ? 'A' : static_cast<char>(name[pos] + 1);
                break;
            }
            if (++name[pos] <= '9') break;
            name[pos] = '0';
        }
    } else {
        // Keeps the dot and the first letter of the extension. The min stops resize from adding a
        // zero byte when nothing follows the dot.
        name.resize(std::min(name.size(), dot + 2));
        name += "00";
    }
}

}  // namespace

void next_volume_name(std::string& name, bool old_style) {
    size_t dot = get_extension(name);
    if (dot == npos) {
        // Taken before the text is added, so it is the position of the new dot, which
        // next_old_style relies on.
        dot = name.size();
        name += ".zup";
    } else if (dot + 1 == name.size() || has_extension(name, "exe") || has_extension(name, "sfx")) {
        // The dot stays in place, so the offset remains right: setup.exe turns into setup.zup here
        // and, having no digits, into setup.z00 below.
        name.resize(dot + 1);
        name += "zup";
    }
    const size_t file = name_part(name);
    // The volume number: the last run of digits of the file name; but a number further left
    // before the nearest dot wins (name.part1_3.zup counts in the 1).
    size_t last = npos;
    for (size_t pos = file; pos < name.size(); ++pos)
        if (is_digit(name[pos])) last = pos;
    if (old_style || last == npos) {
        // Without a number the new numbering has nothing to count; the old one takes over.
        next_old_style(name, dot);
        return;
    }
    size_t run = last;
    while (run > file && is_digit(name[run - 1])) --run;
    // A number further left counts only behind the first dot of the file name. In name2_3.zup the
    // 2 stands before it, so the 3 is raised and the result is name2_4.zup.
    const size_t first_dot = name.find('.', file);
    for (size_t pos = run; pos > file && name[pos - 1] != '.'; --pos) {
        if (is_digit(name[pos - 1])) {
            // Coming from the right, the walk meets the last digit of that number first, which is
            // where the carry below must begin.
            if (first_dot != npos && pos - 1 > first_dot) last = pos - 1;
            break;
        }
    }
    size_t pos = last;
    // Adds one with carry: part09 becomes part10 in place. In part99 both digits turn to 0 and no
    // digit is left to take the carry, so a 1 is put in front and the name grows by one character
    // to part100.
    for (;;) {
        if (name[pos] != '9') {
            ++name[pos];
            return;
        }
        name[pos] = '0';
        // The test for file comes first, so name[pos - 1] is never read outside the file name.
        if (pos == file || !is_digit(name[pos - 1])) {
            name.insert(pos, 1, '1');
            return;
        }
        --pos;
    }
}

// ---------------------------------------------------------------------------------------------
// Wildcards
// ---------------------------------------------------------------------------------------------

namespace {

// Carries the case rule through one comparison. match walks pattern and name side by side until a
// '*', then leaves the rest to match_star, which calls match again for the possible tails of the
// name; several stars therefore mean nested tries.
struct Matcher {
    bool case_sensitive;

    bool same_text(std::string_view a, std::string_view b) const {
        return case_sensitive ? a == b : compare_nocase(a, b) == 0;
    }

    // Compares the characters at pattern[i] and name[j]; sets their lengths.
    bool same_char(std::string_view pattern, size_t i, std::string_view name, size_t j, size_t* pattern_next,
                   size_t* name_next) const {
        *pattern_next = char_next(pattern, i);
        *name_next = char_next(name, j);
        const std::string_view a = pattern.substr(i, *pattern_next - i);
        const std::string_view b = name.substr(j, *name_next - j);
        // Case is folded for single bytes only; a double-byte character has to agree byte for byte
        // even when case is ignored.
        if (a.size() != 1 || b.size() != 1 || case_sensitive) return a == b;
        return platform::upper_ansi_char(a[0]) == platform::upper_ansi_char(b[0]);
    }

    bool has_wild(std::string_view text) const { return text.find_first_of("*?") != npos; }

    bool match(std::string_view pattern, std::string_view name) const {
        size_t i = 0;
        size_t j = 0;
        for (;;) {
            // The pattern is used up, so the name must be too: without a '*' the match covers the
            // whole name.
            if (i >= pattern.size()) return j >= name.size();
            const char pc = pattern[i];
            if (pc == '*') return match_star(pattern.substr(i + 1), name.substr(j));
            if (pc == '?') {
                if (j >= name.size()) return false;
                i = char_next(pattern, i);
                j = char_next(name, j);
                continue;
            }
            if (j >= name.size()) {
                // "name.*" and "*." also match a name without a dot.
                if (pc != '.') return false;
                // Only the pattern moves on. For name.* against name, the dot is skipped and the
                // '*' then matches the empty remainder; for name.x the x ends the match with
                // false.
                ++i;
                continue;
            }
            size_t ni;
            size_t nj;
            if (!same_char(pattern, i, name, j, &ni, &nj)) return false;
            i = ni;
            j = nj;
        }
    }

    // rest follows a '*'.
    bool match_star(std::string_view rest, std::string_view name) const {
        if (rest.empty() || rest == ".*") return true;
        const size_t dot = find_char(name, '.');
        // So *. takes readme and readme. but not a.b.
        if (rest == ".") return dot == npos || dot + 1 == name.size();
        size_t from = 0;
        if (rest[0] == '.' && dot != npos) {
            const std::string_view ext = rest.substr(1);
            // With a single dot in the name and no wildcard in the extension there is one possible
            // split, and a plain comparison settles it: *.tmp against a.tmp compares tmp with tmp.
            if (!has_wild(ext) && find_char(name.substr(dot + 1), '.') == npos)
                return same_text(ext, name.substr(dot + 1));
            // The rest begins with a dot, so no tail before the first dot of the name could match.
            from = dot;
        }
        // Tries the rest at each character of the name in turn; the first tail that matches ends
        // the search.
        for (size_t pos = from; pos < name.size(); pos = char_next(name, pos))
            if (match(rest, name.substr(pos))) return true;
        return false;
    }
};

}  // namespace

bool match_pattern(std::string_view pattern, std::string_view name, bool case_sensitive) {
    return Matcher{case_sensitive}.match(pattern, name);
}

bool match_wildcard(std::string_view mask, std::string_view name, uint32_t mode) {
    const bool case_sensitive = (mode & kMatchCaseSensitive) != 0;
    const uint32_t kind = mode & 0xFFFF;
    const Matcher matcher{case_sensitive};
    const auto same_prefix = [&](std::string_view prefix, std::string_view text) {
        return text.size() >= prefix.size() && matcher.same_text(prefix, text.substr(0, prefix.size()));
    };
    const std::string_view mask_name = mask.substr(name_part(mask));
    const std::string_view name_name = name.substr(name_part(name));
    // The program's own temporary files never match, whatever the mask.
    if (name_name.size() >= 6 && compare_nocase(name_name.substr(0, 6), "__zup_") == 0) return false;

    if (kind != kMatchNames) {
        // The mask names a folder above the entry or the entry itself: dir takes dir\a.txt, but
        // not dir2\a.txt, where a 2 stands in place of the separator.
        if (kind != kMatchExactPath && same_prefix(mask, name) &&
            (name.size() == mask.size() || is_separator(name[mask.size()])))
            return true;
        const std::string_view mask_folder = mask.substr(0, name_part(mask));
        const std::string_view name_folder = name.substr(0, name_part(name));
        // A mask that ends in a separator, such as dir\, takes everything directly in that folder,
        // whatever the kind tested here.
        if (matcher.same_text(mask, name_folder)) return true;
        if (kind == kMatchSubpath || kind == kMatchExactPath) {
            if (!matcher.same_text(mask_folder, name_folder)) return false;
        } else {
            // The whole paths are compared as one text, in which '*' also runs across separators:
            // a*\x.txt takes ab\c\x.txt.
            if (has_wildcards(mask_folder)) return match_pattern(mask, name, case_sensitive);
            if (kind == kMatchSubfolders || has_wildcards(mask)) {
                if (!mask_folder.empty() && !same_prefix(mask_folder, name_folder)) return false;
            } else if (!matcher.same_text(mask_folder, name_folder)) {
                return false;
            }
        }
    }
    return match_pattern(mask_name, name_name, case_sensitive);
}

// ---------------------------------------------------------------------------------------------
// File system by name
// ---------------------------------------------------------------------------------------------

int create_folder(const std::string& name, const std::u16string& wide_name, uint32_t attributes,
                  uint32_t unix_mode) {
    switch (platform::create_directory(name, wide_name, unix_mode)) {
        case platform::CreateDirectoryResult::kCreated:
            // Reached only for a folder made by this call, so a folder that was there before keeps
            // its attributes. A failure to set them does not change the result.
            set_file_attributes(name, wide_name, attributes);
            return kFolderCreated;
        case platform::CreateDirectoryResult::kParentMissing:
            return kFolderParentMissing;
        default:
            return kFolderFailed;
    }
}

void create_path(const std::string& name, const std::u16string& wide_name, bool last_is_file) {
    // Folders are made at '\' and at '/' alike: on POSIX '/' is what paths mostly hold.
    if (!wide_name.empty()) {
        const size_t end = std::min(wide_name.size(), kNameCapacity);
        // Going from left to right makes each parent before its child: a\b\c.txt creates a, then
        // a\b. Starting at 1 avoids an empty prefix when the path begins with a separator.
        for (size_t pos = 1; pos < end; ++pos) {
            if (!is_separator_w(wide_name[pos])) continue;
            const std::u16string prefix = wide_name.substr(0, pos);
            std::string narrow;
            wide_to_ansi(prefix, narrow);
            create_folder(narrow, prefix, 0);
        }
        // After a trailing separator the last folder was already handled in the loop.
        if (!last_is_file && !is_separator_w(wide_name.back())) create_folder(name, wide_name, 0);
        return;
    }
    const size_t end = std::min(name.size(), kNameCapacity);
    for (size_t pos = 1; pos < end; pos = char_next(name, pos))
        if (is_separator(name[pos])) create_folder(name.substr(0, pos), {}, 0);
    // The last character is looked up from the start because the last byte alone could be the
    // second half of a double-byte character.
    if (!last_is_file && !name.empty() && !is_separator(name[point_to_last_char(name)]))
        create_folder(name, {}, 0);
}

std::string first_missing_folder(const std::string& name) {
    for (size_t pos = 1; pos <= name.size(); pos = char_next(name, pos)) {
        if (pos < name.size() && !is_separator(name[pos])) continue;
        if (!is_separator(name[pos - 1]) && !file_exists(name.substr(0, pos))) return name.substr(0, pos);
        if (pos == name.size()) break;
    }
    return std::string();
}

bool file_exists(const std::string& name, const std::u16string& wide_name) {
    // True for folders as well, since any entry with readable attributes counts.
    return platform::get_attributes(name, wide_name) != kInvalidAttributes;
}

uint32_t get_file_attributes(const std::string& name, const std::u16string& wide_name) {
    return platform::get_attributes(name, wide_name);
}

bool set_file_attributes(const std::string& name, const std::u16string& wide_name, uint32_t attributes) {
    return platform::set_attributes(name, wide_name, attributes);
}

bool delete_file(const std::string& name, const std::u16string& wide_name) {
    return platform::delete_entry(name, wide_name);
}

std::string full_path(const std::string& name) {
    std::string out;
    // A result that reaches kNameCapacity is dropped as well, and the caller gets the name back
    // unchanged.
    return platform::full_path_name(name, out) && out.size() < kNameCapacity ? out : name;
}

void set_folder_times(const std::string& name, const ArchiveTime* modification, const ArchiveTime* creation,
                      const ArchiveTime* access) {
    uint64_t ticks[3];
    const uint64_t* given[3] = {};
    // The order is that of the set_entry_times arguments, not of this function's own. An entry of
    // given that stays null marks a time to be left alone.
    const ArchiveTime* times[3] = {creation, access, modification};
    for (int i = 0; i < 3; ++i)
        if (times[i] != nullptr && times[i]->year != 0 && archive_time_to_filetime(*times[i], &ticks[i]))
            given[i] = &ticks[i];
    const uint32_t attributes = platform::get_attributes(name, {});
    const bool read_only = attributes != kInvalidAttributes && (attributes & kAttributeReadOnly) != 0;
    // Clears all attributes, not just the read-only one, so the value read before is needed to
    // restore the others.
    if (read_only) platform::set_attributes(name, {}, 0);
    const bool done = platform::set_entry_times(name, {}, given[0], given[1], given[2]);
    // When the entry could not be opened the attributes stay cleared, as the system left them.
    if (read_only && done) platform::set_attributes(name, {}, attributes);
}

}  // namespace zup
