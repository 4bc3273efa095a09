#include "support/find.h"

#include "support/charset.h"
#include "support/path.h"

namespace zup {

namespace {

// One search step shared by FileEnumerator::next and find_file: FindFirst without a handle,
// FindNext with one. The entry's name is put after the folder part of the pattern, in the form
// the system answered in; the other form is made from it.
platform::FindHandle find_entry(platform::FindHandle handle, const std::string& mask, const std::u16string& wide_mask,
                                FindData& data) {
    platform::DirEntry entry;
    if (handle == platform::kInvalidFind) {
        handle = platform::find_first(mask, wide_mask, entry);
        if (handle == platform::kInvalidFind) return platform::kInvalidFind;
    } else if (!platform::find_next(handle, entry)) {
        return platform::kInvalidFind;
    }
    if (entry.wide) {
        std::u16string pattern = wide_mask;
        if (pattern.empty()) ansi_to_wide(mask, pattern);
        data.wide_name = pattern.substr(0, name_part_w(pattern)) + entry.wide_name;
        wide_to_ansi(data.wide_name, data.name);
        if (is_plain_ascii_wide(data.wide_name)) data.wide_name.clear();
    } else {
        std::string pattern = mask;
        if (pattern.empty()) wide_to_ansi(wide_mask, pattern);
        data.name = pattern.substr(0, name_part(pattern)) + entry.name;
        ansi_to_wide(data.name, data.wide_name);
        if (is_plain_ascii(data.name)) data.wide_name.clear();
    }
    data.short_name = entry.short_name;
    data.size = entry.size;
    data.attributes = entry.attributes;
    data.raw_creation = entry.creation;
    data.raw_access = entry.access;
    data.raw_modification = entry.modification;
    archive_time_from_filetime(entry.modification, data.modification);
    archive_time_from_filetime(entry.creation, data.creation);
    archive_time_from_filetime(entry.access, data.access);
    // Made from the converted modification time, so it has to come after the conversion above.
    data.dos_time = dos_time_from_archive_time(data.modification);
    return handle;
}

}  // namespace

FileEnumerator::~FileEnumerator() { close(); }

void FileEnumerator::close() {
    if (handle_ != platform::kInvalidFind) platform::find_close(handle_);
    // The reset keeps a second close, such as the destructor's after set_mask, from closing the
    // same handle twice.
    handle_ = platform::kInvalidFind;
}

void FileEnumerator::set_mask(std::string_view mask, std::u16string_view wide_mask) {
    close();
    mask_.assign(mask.substr(0, kNameCapacity - 1));
    wide_mask_.assign(wide_mask.substr(0, kNameCapacity - 1));
    if (wide_mask_.empty()) ansi_to_wide(mask_, wide_mask_);
    first_call_ = true;
}

bool FileEnumerator::next(FindData& data) {
    if (mask_.empty()) return false;
    for (;;) {
        if (first_call_) {
            handle_ = find_entry(platform::kInvalidFind, mask_, wide_mask_, data);
        } else {
            if (handle_ == platform::kInvalidFind) return false;
            // A finished search keeps its handle until the enumerator closes it.
            if (find_entry(handle_, mask_, wide_mask_, data) == platform::kInvalidFind) return false;
        }
        // A first search that finds nothing leaves first_call_ set, so a later next searches again
        // from the start.
        if (first_call_ && handle_ == platform::kInvalidFind) return false;
        data.is_dir = is_folder(data.attributes);
        first_call_ = false;
        // The name carries the folder part, which is cut off for the test. A skipped entry has
        // already overwritten data, so its content means nothing once next returns false.
        const std::string_view entry = std::string_view(data.name).substr(name_part(data.name));
        if (entry != "." && entry != "..") return true;
    }
}

bool find_file(const std::string& name, const std::u16string& wide_name, FindData& data) {
    // A wildcard would be taken as a mask and answered with its first match, not with an entry of
    // this name.
    if (has_wildcards(name, wide_name)) return false;
    const platform::FindHandle handle = find_entry(platform::kInvalidFind, name, wide_name, data);
    if (handle == platform::kInvalidFind) return false;
    platform::find_close(handle);
    data.is_dir = is_folder(data.attributes);
    return true;
}

namespace {

// Deeper than any path this system makes: a search that goes on is no tree of its own folders.
constexpr int kDeepestFolder = 512;

// With remove false: whether the folder holds nothing but folders, all the way down. With remove
// true: removes them, the inner ones first (the search starts again after each, since a search
// need not be right about a folder changed under it); false at the first that does not go.
bool walk_folders(const std::string& folder, int depth, bool remove) {
    if (depth > kDeepestFolder || platform::is_link(folder)) return false;
    const std::string mask = folder + (!folder.empty() && is_separator(folder.back()) ? "*" : "\\*");
    FileEnumerator entries;
    entries.set_mask(mask);
    FindData data;
    while (entries.next(data)) {
        if (!data.is_dir || !walk_folders(data.name, depth + 1, remove)) return false;
        if (remove) entries.set_mask(mask);
    }
    return !remove || platform::remove_directory(folder, {});
}

}  // namespace

bool remove_empty_folders(const std::string& folder) {
    return walk_folders(folder, 0, false) && walk_folders(folder, 0, true);
}

}  // namespace zup
