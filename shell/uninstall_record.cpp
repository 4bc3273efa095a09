#include "shell/uninstall_record.h"

#include "platform/fs.h"
#include "platform/uninstall.h"
#include "script/setup_script.h"
#include "support/errors.h"
#include "support/frontend.h"
#include "support/path.h"

namespace zup {

namespace {

// All three public functions ask this first, so without an uninstaller nothing is noted. It also
// guarantees that uninstall_name holds a value where it is dereferenced.
bool wanted(const RunState& state) {
    return platform::kMakesUninstaller && state.uninstall_name && !state.temp_mode && !state.testing;
}

std::string with_slashes(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

size_t depth_of(const std::string& name) {
    size_t depth = 0;
    for (char c : name) depth += c == '/';
    return depth;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& entry : list)
        if (entry == name) return true;
    return false;
}

}  // namespace

void note_destination(RunState& state, const std::string& destination) {
    // By its absolute name: the destination is the user's choice, reached through any links.
    if (wanted(state)) state.destination_created = !platform::entry_exists(full_path(destination), {});
}

void note_installed_entry(RunState& state, const std::string& name) {
    if (!wanted(state) || name.empty()) return;
    const std::string path = with_slashes(name);
    // The folders on the way that do not exist yet are made for this entry.
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        // For "a\b\c.txt" this tests "a" and then "a/b". The full path is handled after the loop.
        const std::string folder = path.substr(0, at);
        if (platform::entry_exists(folder, {})) continue;
        if (!listed(state.created_folders, folder)) state.created_folders.push_back(folder);
    }
    if (!platform::entry_exists(path, {}) && !listed(state.created_entries, path)) state.created_entries.push_back(path);
}

void write_uninstall_record(RunState& state, const std::string& destination) {
    if (!wanted(state)) return;
    platform::UninstallRecord record;
    record.name = *state.uninstall_name;
    record.version = state.uninstall_version;
    record.destination = platform::current_directory();
    record.destination_created = state.destination_created;
    // Entries that are folders now (folder entries of the archive) go with the folders.
    std::vector<std::string> folders = state.created_folders;
    for (const std::string& entry : state.created_entries) {
        const uint32_t attributes = platform::get_attributes(entry, {});
        // Entries are noted before they are written, so one that is not there now is left out of
        // the record.
        if (attributes == 0xFFFFFFFFu) continue;
        // A link to a folder is recorded as a file, so it is not taken for a folder of the
        // installation.
        if ((attributes & 0x10) != 0 && !platform::is_link(entry)) {
            if (!listed(folders, entry)) folders.push_back(entry);
        } else {
            record.files.push_back(entry);
        }
    }
    // Deepest first (a few entries: an insertion sort keeps the stub small).
    for (size_t i = 1; i < folders.size(); ++i)
        for (size_t k = i; k > 0 && depth_of(folders[k]) > depth_of(folders[k - 1]); --k) folders[k].swap(folders[k - 1]);
    // Example: "a", "a/b", "a/b/c" have depths 0, 1, 2 and end up reversed, so a folder comes
    // before the one that holds it.
    record.folders = folders;
    record.links = shortcuts_made();
    record.link_folders = shortcut_folders_made();
    // The saved value is the destination as passed in, while record.destination is the current
    // directory.
    if (state.save_path && !state.script_path.empty()) {
        record.saved_name = saved_value_name(state.script_path);
        record.saved_value = destination;
    }
    std::string error;
    if (!platform::write_uninstaller(record, error)) {
        add_error("Uninstall: " + error);
        set_exit_code(kExitWarning);
    }
}

}  // namespace zup
