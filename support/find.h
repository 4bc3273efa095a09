// Looking up directory entries: one by its exact name (find_file), or all that match a mask
// (FileEnumerator).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "support/file_time.h"

namespace zup {

struct FindData {
    // The folder part of the search mask followed by the entry's name (ANSI).
    std::string name;
    // The same in UTF-16; empty when it holds only characters 32..127, so that callers use the
    // narrow name.
    std::u16string wide_name;
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint32_t dos_time = 0;  // modification time as a DOS date and time
    bool is_dir = false;
    ArchiveTime modification;
    ArchiveTime creation;
    ArchiveTime access;
    // The 8.3 alternate name; empty when the system keeps none.
    std::string short_name;
    // The times as the system returned them (UTC ticks since 1601).
    uint64_t raw_creation = 0;
    uint64_t raw_access = 0;
    uint64_t raw_modification = 0;
};

// Every entry matching a mask such as "dir\*.tmp", "." and ".." left out.
class FileEnumerator {
public:
    FileEnumerator() = default;
    ~FileEnumerator();
    FileEnumerator(const FileEnumerator&) = delete;
    FileEnumerator& operator=(const FileEnumerator&) = delete;

    // Restarts the enumeration with a new mask; the wide mask is made from the narrow one when
    // not given.
    void set_mask(std::string_view mask, std::u16string_view wide_mask = {});
    // The next matching entry; false when there are no more, the mask is empty or the search
    // failed.
    bool next(FindData& data);

private:
    void close();

    std::string mask_;
    std::u16string wide_mask_;
    bool first_call_ = true;
    platform::FindHandle handle_ = platform::kInvalidFind;
};

// The entry of exactly this name; false when the name holds wildcards or nothing is found.
bool find_file(const std::string& name, const std::u16string& wide_name, FindData& data);

// Removes the folder and the folders in it when nothing else is anywhere in it (no file, no
// link); otherwise leaves everything as it was. False when anything was left. (Names outside the
// ANSI code page stay on Windows.)
bool remove_empty_folders(const std::string& folder);

}  // namespace zup
