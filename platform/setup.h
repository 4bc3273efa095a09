// What the setup script's actions need of the system: the program files folder, the store of
// saved destinations, starting programs, shortcuts, the temporary folder and removal of trees.
// Windows: the registry, ShellExecuteEx, IShellLink, SHFileOperation. POSIX: XDG folders, a
// saved-paths file, posix_spawn, .desktop entries, removal that never follows links.
#pragma once
#include <string>
#include <vector>

namespace zup::platform {

// The one who waits for a started program: the window is hidden around the wait, and waiting
// window events are discarded (not dispatched) while the program runs.
class ProgramWait {
public:
    virtual void begin_program_wait() = 0;
    virtual void discard_one_message() = 0;
    virtual void end_program_wait() = 0;
    // Whether a Setup program is waited for too: it shares the terminal the run writes to.
    virtual bool waits_for_setup() { return false; }

protected:
    ~ProgramWait() = default;
};

// ProgramFilesDir; empty when unknown.
std::string program_files_folder();

// How a Path value is taken: under the current folder (after a leading ".\\" or "./"), as it
// stands (absolute), or under the program files folder.
enum class PathForm { current_folder, as_is, program_files };
PathForm classify_path_value(const std::string& value);

// One saved destination per package name (SavePath).
bool load_saved_path(const std::string& name, std::string& value);
bool store_saved_path(const std::string& name, const std::string& value);

// Starts a Setup or Presetup command (program and parameters split by the system's rule, the
// current folder the destination). Presetup skips a program that does not exist; it and any
// TempMode Setup are waited for. Failures are silent.
void run_program(const std::string& command, bool presetup, bool temp_mode, ProgramWait* wait);

// Deletes a folder with everything in it (or a file); never follows a symbolic link out of it,
// nor (POSIX) one on the way to it, as fs.h's removals.
bool remove_tree(const std::string& path);
// Schedules a file for deletion at the next restart; false where the system has no such thing.
bool delete_at_reboot(const std::string& path);

enum class SpecialFolder { desktop, programs, start_menu, startup };
// The folder's path, empty when the system cannot give one.
std::string special_folder_path(SpecialFolder folder);
// The extension of a shortcut file, with its dot: ".lnk" or ".desktop".
const char* shortcut_extension();
// Writes the shortcut file link pointing to target (with arguments, description, icon and
// working folder, each possibly empty).
bool create_shell_link(const std::string& target, const std::string& link, const std::string& description,
                       const std::string& arguments, const std::string& icon, const std::string& working_folder);
// Tells the desktop that the folder's contents changed.
void notify_folder_changed(const std::string& folder);

// The user's temporary folder, with a trailing separator.
std::string temp_directory();
// Creates the folder only if nothing (not even a link) has that name: owner-only on POSIX.
// False when the name exists or the folder cannot be made.
bool create_private_folder(const std::string& path);
// count letters and digits from the system's cryptographic generator (a name no one can guess);
// false when the generator fails.
bool random_letters(size_t count, std::string& out);

// Splits of a Setup or Presetup command, pure (both are tested everywhere).
struct ProgramSplit {
    std::string file;        // the program as the shell is given it (an opening quote dropped)
    std::string retry_file;  // the same from the command's very first character
    std::string parameters;  // empty without a split
};
// Windows: a double quote jumps to the next one, which becomes a space; the program ends at the
// first space (dropped) or before the first '/' (which starts the parameters).
ProgramSplit split_windows_command(const std::string& command);
// POSIX: words split at spaces and tabs outside double quotes, the quotes dropped; the first
// word is the program.
std::vector<std::string> split_posix_command(const std::string& command);

}  // namespace zup::platform
