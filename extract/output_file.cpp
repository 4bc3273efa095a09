#include "extract/output_file.h"

#include "platform/fs.h"
#include "support/charset.h"
#include "support/disk_file.h"
#include "support/errors.h"
#include "support/file_time.h"
#include "support/find.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

// Handles a name that exists only as the short alias of another file, as LONGNA~1.TXT may be for
// longname1.txt. That file is moved to a temporary name, a placeholder takes the alias, and the
// move back makes the system choose a different one. On true the caller tests the name again.
bool resolve_short_name_clash(const std::string& name, const std::u16string& wide_name) {
    FindData found;
    if (!find_file(name, wide_name, found)) return false;
    const std::string long_name = found.name.substr(name_part(found.name));
    if (long_name.empty() || found.short_name.empty()) return false;
    if (compare_nocase(long_name, found.short_name) == 0) return false;
    if (compare_nocase(name.substr(name_part(name)), found.short_name) != 0) return false;

    const std::string folder = name.substr(0, name_part(name));
    std::string temporary;
    bool free_name = false;
    for (int n = 0; n < 10000; n += 123) {
        temporary = folder + "rtmp" + std::to_string(n);
        if (!file_exists(temporary)) {
            free_name = true;
            break;
        }
    }
    if (!free_name) return false;
    const std::string long_path = folder + long_name;
    if (!platform::rename_entry(long_path, {}, temporary, {})) return false;
    DiskFile placeholder;
    bool made = false;
    if (!file_exists(name)) made = placeholder.create(name);
    // The placeholder must still hold the short name during this rename; deleted earlier, it would
    // leave the alias free to be given out again.
    platform::rename_entry(temporary, {}, long_path, {});
    if (made) placeholder.close_and_delete();
    return true;
}

bool create_output(DiskFile* output, std::string& name, std::u16string& wide_name, uint32_t file_time,
                   int64_t unpacked_size, bool& declined, int overwrite_mode, uint32_t unix_mode) {
    declined = false;
    // Most names are new: made at once, without asking first what is there.
    if (output != nullptr && output->create_new(name, wide_name, unix_mode)) return true;
    bool short_name_tried = false;
    while (file_exists(name, wide_name)) {
        if (!short_name_tried) {
            short_name_tried = true;
            if (resolve_short_name_clash(name, wide_name)) continue;
        }
        if (overwrite_mode == 2) {
            declined = true;
            return false;
        }
        if (overwrite_mode == 1) break;
        std::string asked = name;
        Frontend* ui = frontend();
        const OverwriteAnswer answer =
            ui != nullptr ? ui->ask_overwrite(asked, unpacked_size, file_time) : OverwriteAnswer::unanswered;
        if (answer == OverwriteAnswer::replace) break;
        // Without an answer the existing file is kept: nothing is replaced without consent.
        if (answer == OverwriteAnswer::skip || answer == OverwriteAnswer::unanswered) {
            declined = true;
            return false;
        }
        if (answer == OverwriteAnswer::cancel) fatal_error(kExitUserBreak);
        // Rename: a new name in the entry's own folder. A path (or "..") could lead anywhere:
        // the question comes again.
        if (!is_plain_name(asked)) continue;
        name = name.substr(0, name_part(name)) + asked;
        wide_name.clear();
    }
    if (output != nullptr && output->create(name, wide_name, unix_mode)) return true;
    set_file_attributes(name, wide_name, 0);
    create_path(name, wide_name, true);
    if (output != nullptr) return output->create(name, wide_name, unix_mode);
    return delete_file(name, wide_name);
}

bool make_directory_entry(std::string& name, std::u16string& wide_name, uint32_t attributes,
                          const ArchiveTime& modification, int overwrite_mode, uint32_t unix_mode) {
    if (create_folder(name, wide_name, attributes, unix_mode) != kFolderCreated) {
        bool exists = file_exists(name, wide_name);
        // A file in the folder's place goes through the overwrite rules. If it is kept, the second
        // create_folder fails and, with exists now false, the error is reported.
        if (exists && !is_folder(get_file_attributes(name, wide_name))) {
            bool declined = false;
            create_output(nullptr, name, wide_name, 0, 0, declined, overwrite_mode);
            exists = false;
        }
        create_path(name, wide_name, true);
        if (create_folder(name, wide_name, attributes, unix_mode) != kFolderCreated) {
            if (exists) {
                set_file_attributes(name, wide_name, attributes);
            } else {
                report_error(kTextCannotCreateFolder, name);
                set_exit_code(kExitCreate);
                return false;
            }
        }
    }
    set_folder_times(name, &modification);
    return true;
}

}  // namespace zup
