// The setup actions on the real system: Delete, Shortcut, the TempMode folder, and the calls that
// platform/ answers directly.
#include "platform/fs.h"
#include "platform/setup.h"
#include "script/setup_script.h"
#include "support/charset.h"
#include "support/path.h"

namespace zup {

namespace {

std::string with_separator(std::string path) {
    if (path.empty() || !is_separator(path.back())) path += '\\';
    return path;
}

bool is_existing_file(const std::string& name) {
    const uint32_t attributes = get_file_attributes(name);
    return attributes != kInvalidAttributes && !is_folder(attributes);
}

// A match that cannot be deleted is renamed out of the way ("%s.%d.tmp") and, where the system
// can, deleted at the next restart.
void rename_for_later(const std::string& name) {
    for (int n = 0; n < 100000; ++n) {
        const std::string temp = name + "." + std::to_string(n) + ".tmp";
        if (file_exists(temp)) continue;
        if (platform::rename_entry(name, {}, temp, {})) platform::delete_at_reboot(temp);
        return;
    }
}

class SystemActions final : public SetupActions {
public:
    std::string program_files_folder() override { return platform::program_files_folder(); }
    bool load_saved_path(const std::string& name, std::string& value) override {
        return platform::load_saved_path(name, value);
    }
    void store_saved_path(const std::string& name, const std::string& value) override {
        platform::store_saved_path(name, value);
    }
    void run_program(const std::string& command, bool presetup, bool temp_mode, Frontend* ui) override {
        platform::run_program(command, presetup, temp_mode, ui);
    }
    void delete_matching(const std::string& value) override;
    void create_shortcut(const ScriptFields& fields) override;
    bool create_temp_folder(std::string& name) override {
        const std::string base = platform::temp_directory() + "ZupSFX";
        // A random suffix, as mkdtemp makes one: another user cannot guess the names and plant
        // them all. Any entry of the name, a link included, is someone else's: draw again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix;
            if (!platform::random_letters(8, suffix)) return false;
            const std::string candidate = base + suffix;
            if (platform::create_private_folder(candidate)) {
                name = candidate;
                return true;
            }
        }
        return false;
    }
    void remove_temp_folder(const std::string& name) override {
        // Out of the folder first: the run is still inside it.
        platform::set_current_directory(platform::temp_directory(), {});
        platform::remove_tree(name);
    }

    // The shortcut files made in this run, for an uninstaller.
    std::vector<std::string> links_made_;
    std::vector<std::string> link_folders_made_;
};

// The folders of a Delete mask must be the destination's own: a link among them would take the
// search (and the removal) to wherever it points.
bool folders_are_real(const std::string& value) {
    for (size_t pos = 0; pos < value.size(); pos = char_next(value, pos))
        if (is_separator(value[pos]) && platform::is_link(value.substr(0, pos))) return false;
    return true;
}

// The destination as the output root while a Delete acts in it: the matches are named by their
// full names, and these resolve beneath it with no link followed, however the folders on the way
// change between the check above and the removal.
class DeleteRoot {
public:
    explicit DeleteRoot(const std::string& folder) { platform::set_output_root(folder, {}, true); }
    ~DeleteRoot() { platform::set_output_root({}, {}, false); }
    DeleteRoot(const DeleteRoot&) = delete;
    DeleteRoot& operator=(const DeleteRoot&) = delete;
};

void SystemActions::delete_matching(const std::string& value) {
    if (!folders_are_real(value)) return;
    const std::string folder = platform::current_directory();
    const DeleteRoot beneath(folder);
    const std::string mask = with_separator(folder) + value;
    // Matches are named relative to the mask's own folder (the value may hold subfolders).
    const std::string mask_folder = get_folder_part(mask);
    const std::string root = with_separator(get_path_root(folder));
    const bool at_root = folder.size() < 4 || folder.size() <= root.size() || folder == "/";
    platform::DirEntry entry;
    const platform::FindHandle search = platform::find_first(mask, {}, entry);
    if (search == platform::kInvalidFind) return;
    do {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string name = mask_folder + entry.name;
        // A link is removed itself and never entered.
        if (platform::is_link(name)) {
            platform::remove_link(name);
            continue;
        }
        set_file_attributes(name, {}, 0);
        if (is_folder(entry.attributes)) {
            // A mask at a drive's root would empty the drive: stop at the first folder.
            if (at_root && has_wildcards(value)) break;
            platform::remove_tree(name);
        }
        if (platform::entry_exists(name, {}) && !delete_file(name)) rename_for_later(name);
    } while (platform::find_next(search, entry));
    platform::find_close(search);
}

void SystemActions::create_shortcut(const ScriptFields& fields) {
    platform::SpecialFolder location = platform::SpecialFolder::desktop;
    switch (fields[0].empty() ? 'D' : fields[0][0] | 0x20) {
    case 'p':
        location = platform::SpecialFolder::programs;
        break;
    case 's':
        location = platform::SpecialFolder::start_menu;
        break;
    case 't':
        location = platform::SpecialFolder::startup;
        break;
    default:
        break;
    }
    std::string target, arguments;
    shortcut_target(fields[1], is_existing_file, target, arguments);
    target = full_path(target);

    std::string link_folder = platform::special_folder_path(location);
    // Without the system's folder there is no place for the shortcut.
    if (link_folder.empty()) return;
    link_folder = with_separator(link_folder);
    if (!fields[2].empty()) link_folder = with_separator(link_folder + fields[2]);
    const std::string link = link_folder + shortcut_link_name(fields[1], fields[4], platform::shortcut_extension());
    // The folders made for it, deepest first, go with it when it is uninstalled.
    std::vector<std::string> missing;
    for (size_t pos = 1; pos < link.size(); ++pos)
        if (is_separator(link[pos]) && !platform::entry_exists(link.substr(0, pos), {})) missing.push_back(link.substr(0, pos));
    create_path(link, {}, true);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (platform::entry_exists(*it, {})) link_folders_made_.push_back(*it);
    std::string working_folder = target;
    remove_name(working_folder);
    if (platform::create_shell_link(target, link, fields[3], arguments, fields[5], working_folder))
        links_made_.push_back(link);
    platform::notify_folder_changed(link_folder);
}

}  // namespace

void shortcut_target(const std::string& field, bool (*exists)(const std::string&), std::string& target,
                     std::string& arguments) {
    arguments.clear();
    if (!field.empty() && field[0] == '"') {
        const size_t close = field.find('"', 1);
        target = field.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos) arguments = field.substr(close + 1);
        return;
    }
    target = field;
    if (exists(field)) return;
    // The longest prefix that names a file ends the target, at a space or before a '/'.
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != ' ' && field[i] != '/') continue;
        if (!exists(field.substr(0, i))) continue;
        target = field.substr(0, i);
        if (field[i] == '/') {
            arguments = field.substr(i);
        } else {
            const size_t start = field.find_first_not_of(' ', i + 1);
            arguments = start == std::string::npos ? std::string() : field.substr(start);
        }
    }
}

std::string shortcut_link_name(const std::string& target_field, const std::string& name_field,
                               const std::string& extension) {
    const std::string& source = name_field.empty() ? target_field : name_field;
    std::string name = source.substr(name_part(source));
    if (!(name.size() >= extension.size() &&
          compare_nocase(std::string_view(name).substr(name.size() - extension.size()), extension) == 0))
        name += extension;
    return name;
}

namespace {
SystemActions& the_system_actions() {
    static SystemActions actions;
    return actions;
}
}  // namespace

SetupActions& system_setup_actions() { return the_system_actions(); }

const std::vector<std::string>& shortcuts_made() { return the_system_actions().links_made_; }
const std::vector<std::string>& shortcut_folders_made() { return the_system_actions().link_folders_made_; }

}  // namespace zup
