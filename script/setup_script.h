// The setup script: the archive comment read again from its first line at each of eight points
// of the run (the phases); each command acts only in the phases that concern it. The commands
// talk to the user through the Frontend and to the system through SetupActions, never to a
// window.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/setup.h"
#include "script/script_state.h"
#include "support/frontend.h"

namespace zup {

enum class ScriptPhase { scan, dialog, license, prepare, presetup, delete_files, shortcut, setup };

// The six comma-separated fields of a value (Shortcut, TempMode).
using ScriptFields = std::array<std::string, 6>;

// What the commands do to the system. The real one (system_setup_actions) calls platform/;
// tests and the fuzz harness record the calls instead.
class SetupActions {
public:
    // The folder under which a relative Path is resolved; empty when there is none.
    virtual std::string program_files_folder() = 0;
    // The SavePath store: one value per package name.
    virtual bool load_saved_path(const std::string& name, std::string& value) = 0;
    virtual void store_saved_path(const std::string& name, const std::string& value) = 0;
    // Setup (after the start dialog) or Presetup (before extraction, waited for); the command
    // holds the command-line tail already.
    virtual void run_program(const std::string& command, bool presetup, bool temp_mode, Frontend* ui) = 0;
    // Delete: the matching files and folders of the current folder (the destination).
    virtual void delete_matching(const std::string& value) = 0;
    // Shortcut, with the value's fields; relative targets are under the current folder.
    virtual void create_shortcut(const ScriptFields& fields) = 0;
    // TempMode: creates a fresh folder of this run; false when none could be made.
    virtual bool create_temp_folder(std::string& name) = 0;
    // Removes the folder create_temp_folder made, with everything in it, never through a link.
    virtual void remove_temp_folder(const std::string& name) = 0;

protected:
    ~SetupActions() = default;
};

SetupActions& system_setup_actions();
// The shortcut files system_setup_actions made in this run (what an uninstaller removes).
const std::vector<std::string>& shortcuts_made();
// The folders made for those shortcuts, each after the folders inside it.
const std::vector<std::string>& shortcut_folders_made();

// Limits of the reader: longer lines and values are cut, longer text blocks end early.
constexpr size_t kMaxScriptLine = 4095;
constexpr size_t kMaxScriptValue = 4095;
constexpr size_t kMaxTextBlock = 65535;

// One line of the script as the reader delivers it.
struct ScriptLine {
    std::string name;   // before the first '=' (the whole line without one); nothing trimmed
    bool has_value = false;
    std::string value;  // after the first '=', environment-expanded
};

// Reads the line at pos. With want_value the first '=' splits name and value (and the value is
// expanded); without it '=' is an ordinary character. Returns the position of the next line, or
// npos at the end of the text.
size_t read_script_line(std::string_view text, size_t pos, ScriptLine& line, bool want_value);
// The next comma-separated field of value from pos (quotes group, "" is a literal quote); returns
// the position of the field after it, or npos when the value is used up.
size_t split_field(std::string_view value, size_t pos, std::string& field);
ScriptFields split_fields(std::string_view value);
// The block that follows a command line at pos: the lines between '{' and '}'.
std::string read_text_block(std::string_view text, size_t pos);
// "\\" becomes '\' and "\n" a line feed, in place.
void unescape_message(std::string& text);
// %NAME% replaced by the environment variable; unknown names stay as written.
std::string expand_environment(std::string_view text);

// One pass over the script for the phase. ui may be null (the setup phase has no window).
void run_script_phase(ScriptState& state, std::string_view script, ScriptPhase phase, Frontend* ui,
                      SetupActions& actions);

// Path: the destination after the Path command's value (see destination_path.cpp).
void apply_path_command(ScriptState& state, const std::string& value, SetupActions& actions);
// The SavePath store's name for a path, one name per path: '%', '=', ':', '\', '/' and control
// characters become "%XX".
std::string saved_value_name(std::string_view path);
// The name earlier versions stored the path under (':', '\' and '/' became '%'), when it can
// only have come from this path; empty otherwise.
std::string legacy_saved_value_name(std::string_view path);
// After the destination was entered: remembers it for SavePath.
void save_destination(const ScriptState& state, const std::string& destination, SetupActions& actions);
// The command a Setup or Presetup line runs: the value with the command-line tail appended.
std::string program_command(const std::string& value, const std::string& command_tail);
// TempMode in the prepare phase: the folder (created here) and the optional question.
void prepare_temp_mode(ScriptState& state, const std::string& value, Frontend* ui, SetupActions& actions);
// TempMode's question and title from its value: "question@title", or "question,title".
void temp_mode_question(const std::string& value, std::string& question, std::string& title);
// Shortcut's second field: a quoted target and what follows, or the longest prefix (ending at a
// space or before a '/') that names an existing file and the arguments after it.
void shortcut_target(const std::string& field, bool (*exists)(const std::string&), std::string& target,
                     std::string& arguments);
// The shortcut file's name: the file-name part of the name field (else of the target field), the
// extension appended unless it is there.
std::string shortcut_link_name(const std::string& target_field, const std::string& name_field,
                               const std::string& extension);
// At the end of the run: removes the TempMode folder of this run, unless the question was declined.
void remove_temp_folder(ScriptState& state, SetupActions& actions);

}  // namespace zup
