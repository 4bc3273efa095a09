/*
 * Walks the input files and folders depth first and records the entries to be stored, with name,
 * source, size, time and attributes. One Walker serves all inputs of a call, so its name maps also
 * catch clashes between inputs. Control alternates between add_entry, which checks and records one
 * entry, and walk_folder, which passes it the children in sorted order. An entry that is left out
 * returns true and the walk goes on; false travels up through both methods and ends the
 * collection, with the reason in the InputResult.
 */
#include "pack/input_tree.h"

#include "pack/input_select.h"
#include "pack/stored_names.h"
#include "pack/utf8_path.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include "support/errors.h"
#include "support/path.h"

namespace zup {

namespace fs = std::filesystem;

namespace {

// st_mode file types.
constexpr uint32_t kModeDirectory = 0040000;
constexpr uint32_t kModeRegular = 0100000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// The length of the well-formed UTF-8 sequence at text[at] (no overlong forms, no surrogates,
// nothing above U+10FFFF); 0 when there is none.
size_t utf8_sequence_length(const std::string& text, size_t at) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end
    // of the text is refused below.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0u; };
    const uint8_t c = static_cast<uint8_t>(text[at]);
    if (c < 0x80) return 1;
    size_t length = 0;
    uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07;
    else return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = static_cast<uint8_t>(byte(at + k));
        if ((b & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // The smallest code that needs each length, by which overlong forms are found: C0 80 decodes
    // to 0, below 0x80, and is refused.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// UTC ticks since 1601; 0 when the time is unknown or before 1601.
uint64_t modification_ticks(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return 0;
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(time).time_since_epoch());
    // Nanoseconds become units of 100 ns, then the start moves from 1970 to 1601: one second after
    // 1970 gives 10000000 + 116444736000000000.
    const int64_t ticks = since_1970.count() / 100 + kSecondsFrom1601To1970 * 10000000;
    return ticks > 0 ? static_cast<uint64_t>(ticks) : 0;
}

// The name as a case-insensitive file system sees it (ASCII letters folded).
std::string folded(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// What a stored name came from: the source for the message about a clash, and the kind, since two
// folders may share a name.
struct Stored {
    std::string source;
    bool directory = false;
};

class Walker {
public:
    Walker(const InputOptions& options, InputResult& result) : options_(options), result_(result) {}

    // One input: a file or folder stored under name, or (name empty) a folder whose contents
    // are stored.
    bool add_input(const std::string& input) {
        const fs::path path = path_from_utf8(input);
        const fs::path last = path.filename();
        // "a/", "." and ".." give no name to store the folder under, so its contents go to the top
        // level.
        const bool contents_only = last.empty() || last == "." || last == "..";
        std::error_code ec;
        // Looks at the link itself, so a broken link given as input gets as far as add_entry,
        // which skips it with a warning.
        const fs::file_status own = fs::symlink_status(path, ec);
        if (ec || !fs::exists(own)) return fail("cannot find " + input, kExitOpen);
        if (contents_only) {
            const fs::file_status target = fs::status(path, ec);
            if (ec || !fs::is_directory(target)) return fail(input + " is not a folder", kExitOpen);
            // "a/" is walked as "a", so that messages name a/x.txt.
            return walk_folder(last.empty() && path.has_relative_path() ? path.parent_path() : path, std::string());
        }
        // The name is the last component alone: "x/y/a.txt" is stored as "a.txt".
        return add_entry(path, input, utf8_of(last), std::string());
    }

private:
    bool fail(const std::string& text, int code) {
        result_.error = text;
        result_.exit_code = code;
        return false;
    }

    // Warns about an entry that is not stored. The result counts as incomplete unless an option
    // asked for the omission.
    void leave_out(const std::string& text, bool asked_for) {
        result_.warnings.push_back(text);
        if (!asked_for) result_.incomplete = true;
    }

    // The entry at path, shown as shown, stored as prefix + component.
    bool add_entry(const fs::path& path, const std::string& shown, const std::string& component,
                   const std::string& prefix) {
        // Comes first, so an excluded entry can neither fail for its name or status nor be walked;
        // it is dropped without a warning.
        if (excluded(path, prefix + component)) return true;
        std::error_code ec;
        fs::file_status status = fs::symlink_status(path, ec);
        if (ec) return fail("cannot read " + shown + ": " + ec.message(), kExitOpen);
        if (fs::is_symlink(status)) {
            if (options_.skip_links) {
                leave_out("leaving out the symbolic link " + shown, true);
                return true;
            }
            // From here on status describes the target, so a followed link is stored as the file
            // or folder it leads to, with that one's mode.
            status = fs::status(path, ec);
            if (ec || !fs::exists(status)) {
                leave_out("skipping the broken symbolic link " + shown, false);
                return true;
            }
        }
        const bool directory = fs::is_directory(status);
        if (!directory && !fs::is_regular_file(status)) {
            leave_out("skipping " + shown + " (not a file or folder)", false);
            return true;
        }
        // Must come before the folder is recorded and walked, or a link to a parent would recurse
        // without end.
        if (directory && leads_back(path)) {
            leave_out("skipping " + shown + ": a symbolic link leads back into a folder that holds it", false);
            return true;
        }

        const std::string name = prefix + component;
        std::string problem = name_component_problem(component);
        // The component is checked alone first, while a backslash in it can still be told from the
        // separators in the full name.
        if (problem.empty()) problem = stored_name_problem(name);
        if (!problem.empty()) {
            if (options_.skip_bad_names) {
                leave_out("leaving out " + shown + ": its name cannot be stored: " + problem, true);
                return true;
            }
            return fail("cannot store the name of " + shown + ": " + problem +
                            " (--skip-bad-names leaves such files out)",
                        kExitFatal);
        }

        // The first entry of a name keeps its item. A second folder of that name adds no item, but
        // is still walked below, so x/d and y/d merge their contents under d.
        const auto [it, added] = stored_.emplace(name, Stored{shown, directory});
        if (!added) {
            // Folders of the same name from two inputs are one folder; anything else would be
            // two entries of one name, of which extraction keeps only one.
            if (!(directory && it->second.directory))
                return fail("two inputs give the stored name " + name + ": " + it->second.source + " and " + shown,
                            kExitFatal);
        } else {
            // Windows extracts names that differ only in case into one file.
            const auto [other, first] = folded_.emplace(folded(name), shown);
            if (!first && !directory)
                result_.warnings.push_back(shown + " and " + other->second +
                                           " differ only in case: on Windows one replaces the other");
            PackItem item;
            item.name = name;
            item.source = shown;
            item.directory = directory;
            item.modification = modification_ticks(path);
            // A fixed time replaces even an unknown one; the clamp lowers later times and leaves
            // earlier ones, and 0, alone. In both options 0 means not set.
            if (options_.fixed_time != 0) item.modification = options_.fixed_time;
            else if (options_.clamp_time != 0 && item.modification > options_.clamp_time)
                item.modification = options_.clamp_time;
            if (!directory) {
                std::error_code size_error;
                const uintmax_t size = fs::file_size(path, size_error);
                // A failed size query does not stop the walk; the item keeps its default size.
                if (!size_error) item.size = size;
            }
            fs::perms perms = status.permissions();
            if (options_.normalize_modes) {
                const bool runs = (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                                  fs::perms::none;
                // One execute bit is enough for 0755: 0500 becomes 0755 and 0444 becomes 0644.
                // Both have the owner's write bit, so normalized entries are not marked read-only
                // below.
                perms = static_cast<fs::perms>(directory || runs ? 0755 : 0644);
            }
            if ((perms & fs::perms::owner_write) == fs::perms::none) item.attributes |= kAttributeReadOnly;
            if (directory) item.attributes |= kAttributeDirectory;
            if (options_.unix_modes)
                item.unix_mode = (directory ? kModeDirectory : kModeRegular) | (static_cast<uint32_t>(perms) & 07777);
            result_.items.push_back(item);
        }
        // The folder's own item is already in the list, so it stands before its contents. The
        // backslash makes the prefix for its children.
        return directory ? walk_folder(path, name + "\\") : true;
    }

    bool excluded(const fs::path& path, const std::string& name) const {
        if (options_.excludes.empty()) return false;
        std::error_code ec;
        // Follows links, so a pattern for folders also covers a link to a folder. When the query
        // fails, the entry counts as no folder.
        const bool directory = fs::is_directory(path, ec);
        for (const std::string& pattern : options_.excludes)
            if (exclude_pattern_matches(pattern, name, directory)) return true;
        return false;
    }

    // The folder at path is one of those being walked (a link loop).
    bool leads_back(const fs::path& path) const {
        std::error_code ec;
        // Real paths are compared because a loop reaches the same folder under ever longer
        // spellings.
        const fs::path real = fs::canonical(path, ec);
        return !ec && std::find(folders_.begin(), folders_.end(), real) != folders_.end();
    }

    // What the folder at path holds, stored under prefix.
    bool walk_folder(const fs::path& path, const std::string& prefix) {
        std::error_code ec;
        std::vector<fs::path> children;
        // An error while stepping also ends the loop, so ec is checked after it and a partly read
        // folder is not taken for a complete one.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec) return fail("cannot read the folder " + utf8_of(path) + ": " + ec.message(), kExitOpen);
        // The system lists a folder in no fixed order; sorting gives the same items in the same
        // order on each run.
        std::sort(children.begin(), children.end());
        folders_.push_back(fs::canonical(path, ec));
        bool ok = true;
        for (const fs::path& child : children) {
            ok = add_entry(child, utf8_of(child), utf8_of(child.filename()), prefix);
            // Leaves the loop instead of returning, so that the pop below still matches the push
            // and folders_ holds just the folders being walked.
            if (!ok) break;
        }
        folders_.pop_back();
        return ok;
    }

    const InputOptions& options_;
    InputResult& result_;
    std::map<std::string, Stored> stored_;
    std::map<std::string, std::string> folded_;
    // The folders being walked, as real paths: a link back into one of them is a loop.
    std::vector<fs::path> folders_;
};

}  // namespace

// Returns the reason the component cannot be stored, or an empty string. It steps by whole UTF-8
// sequences, so the tests below see the first byte of a character.
std::string name_component_problem(const std::string& component) {
    for (size_t i = 0; i < component.size();) {
        const size_t length = utf8_sequence_length(component, i);
        if (length == 0) return "it is not UTF-8 text";
        const uint8_t c = static_cast<uint8_t>(component[i]);
        if (c == '\\') return "it holds a backslash, which extraction takes for a folder separator";
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
        i += length;
    }
    return std::string();
}

bool collect_inputs(const std::vector<std::string>& inputs, const InputOptions& options, InputResult& result) {
    // Clears what an earlier call left. After a failure the items gathered up to then stay in
    // result beside the error, so the return value must be checked first.
    result = InputResult();
    Walker walker(options, result);
    for (const std::string& input : inputs)
        if (!walker.add_input(input)) return false;
    return true;
}

}  // namespace zup
