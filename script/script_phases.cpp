// The command table and one pass of the script per phase.
#include "script/setup_script.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/path.h"
#include "support/frontend.h"

namespace zup {

namespace {

enum Command : int {
    kDelete,
    kText,
    kTitle,
    kPath,
    kSilent,
    kOverwrite,
    kSetup,
    kTempMode,
    kLicense,
    kPresetup,
    kExtSign,
    kShortcut,
    kSavePath,
    // Beyond the thirteen: "Uninstall=Display name[,version]" makes the installer leave an
    // uninstaller (older stubs ignore the line, as every unknown name).
    kUninstall,
    kCommandCount,
};

// In table order; names are compared without case against the whole name of the line.
constexpr const char* kCommandNames[kCommandCount] = {
    "Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath", "Uninstall",
};

int find_command(const std::string& name) {
    for (int i = 0; i < kCommandCount; ++i)
        if (compare_nocase(name, kCommandNames[i]) == 0) return i;
    return -1;
}

bool is_blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

void apply_silent(ScriptState& state, const std::string& value) {
    // A hidden run stays hidden, whoever asked for it.
    if (state.silent_mode == 1) return;
    state.silent_mode = !value.empty() && value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 2;
}

void apply_overwrite(ScriptState& state, const ScriptLine& line) {
    const char first = line.value.empty() ? '\0' : line.value[0];
    if (first == '\0' || first == '1') {
        state.overwrite_all = true;
        state.skip_existing = false;
    } else if (first == '0') {
        state.overwrite_all = false;
        state.skip_existing = false;
    } else if (first == '2') {
        state.overwrite_all = false;
        state.skip_existing = true;
    }
}

void apply_text(ScriptState& state, std::string_view script, const ScriptLine& line, size_t next) {
    // The joined text is held to the size of one block: thousands of Text lines would otherwise
    // make a text (and its display) of any size.
    if (state.text_html && state.text_html->size() >= kMaxTextBlock) return;
    const std::string text = line.has_value ? line.value : read_text_block(script, next);
    if (state.text_html)
        *state.text_html += "<br>" + text;
    else
        state.text_html = text;
    if (state.text_html->size() > kMaxTextBlock) state.text_html->resize(kMaxTextBlock);
}

}  // namespace

std::string program_command(const std::string& value, const std::string& command_tail) {
    std::string command = value;
    if (!command_tail.empty()) {
        if (command_tail[0] != ' ') command += ' ';
        command += command_tail;
    }
    return command;
}

void run_script_phase(ScriptState& state, std::string_view script, ScriptPhase phase, Frontend* ui,
                      SetupActions& actions) {
    // The script is a NUL-terminated text: nothing after a NUL belongs to it.
    script = script.substr(0, script.find('\0'));
    if (script.empty()) return;
    ScriptLine line;
    size_t pos = 0;
    for (;;) {
        const size_t next = read_script_line(script, pos, line, true);
        if (next == std::string_view::npos) break;
        pos = next;
        switch (find_command(line.name)) {
        case kDelete:
            if (phase != ScriptPhase::delete_files || is_blank(line.value)) break;
            // Only the destination's own entries may go: "..", absolute and drive forms reach
            // other folders (and %HOME% any of them).
            if (stays_inside(line.value))
                actions.delete_matching(line.value);
            else
                add_message(kTextDeleteOutside, line.value);
            break;
        case kText:
            if (phase == ScriptPhase::dialog) apply_text(state, script, line, next);
            break;
        case kTitle:
            if (phase == ScriptPhase::dialog) state.title = line.value;
            break;
        case kPath:
            if (phase == ScriptPhase::dialog) apply_path_command(state, line.value, actions);
            break;
        case kSilent:
            apply_silent(state, line.value);
            break;
        case kOverwrite:
            apply_overwrite(state, line);
            break;
        case kSetup:
            // A line without a program would run the command-line tail as one.
            if (phase == ScriptPhase::setup && !is_blank(line.value))
                actions.run_program(program_command(line.value, state.command_tail), false, state.temp_mode, ui);
            break;
        case kTempMode:
            if (phase == ScriptPhase::scan) {
                state.temp_mode = true;
                if (state.silent_mode == 0) state.silent_mode = 2;
            } else if (phase == ScriptPhase::prepare) {
                prepare_temp_mode(state, line.value, ui, actions);
            }
            break;
        case kLicense:
            if (phase == ScriptPhase::license) {
                if (!line.value.empty()) state.license_caption = line.value;
                state.license_text = read_text_block(script, next);
            }
            break;
        case kPresetup:
            if (phase == ScriptPhase::presetup && !is_blank(line.value))
                actions.run_program(program_command(line.value, state.command_tail), true, state.temp_mode, ui);
            break;
        case kShortcut:
            if (phase == ScriptPhase::shortcut) {
                const ScriptFields fields = split_fields(line.value);
                // The subfolder and the name stay inside the menu folder (autostart and system
                // menus are one ".." away).
                if (stays_inside(fields[2]) && stays_inside(fields[4]))
                    actions.create_shortcut(fields);
                else
                    add_message(kTextShortcutOutside, line.value);
            }
            break;
        case kSavePath:
            if (phase == ScriptPhase::scan) state.save_path = true;
            break;
        case kUninstall:
            if (phase == ScriptPhase::scan) {
                const ScriptFields fields = split_fields(line.value);
                if (!is_blank(fields[0])) {
                    state.uninstall_name = fields[0];
                    state.uninstall_version = fields[1];
                }
            }
            break;
        default:  // ExtSign, and every line that is no command
            break;
        }
    }
}

void temp_mode_question(const std::string& value, std::string& question, std::string& title) {
    question = value;
    title.clear();
    const size_t at = value.find('@');
    if (value.find(',') == std::string::npos && at != std::string::npos) {
        question = value.substr(0, at);
        title = value.substr(at + 1, 511);
    }
    if (title.empty()) {
        const ScriptFields fields = split_fields(value);
        question = fields[0];
        title = fields[1].substr(0, 511);
    }
    unescape_message(question);
}

void prepare_temp_mode(ScriptState& state, const std::string& value, Frontend* ui, SetupActions& actions) {
    // A second TempMode line neither asks again nor makes a second folder.
    if (state.temp_mode_declined || state.run_status != RunStatus::running) return;
    if (!state.temp_folder.empty()) return;
    if (!value.empty() && !state.silent_from_command_line && ui != nullptr) {
        std::string question, title;
        temp_mode_question(value, question, title);
        if (!ui->ask_temp_mode(question, title)) {
            state.temp_mode_declined = true;
            state.run_status = RunStatus::cancelled;
            return;
        }
    }
    // Made here, exclusively, so that no one else's folder (or link) of that name is used.
    std::string folder;
    if (!actions.create_temp_folder(folder)) {
        report_error(kTextCannotCreateFolder, platform::temp_directory() + "ZupSFX");
        set_exit_code(kExitCreate);
        state.run_status = RunStatus::cancelled;
        return;
    }
    state.temp_folder = folder;
    state.destination = folder;
}

void remove_temp_folder(ScriptState& state, SetupActions& actions) {
    if (state.temp_mode_declined || state.temp_folder.empty() || state.keep_temp_folder) return;
    actions.remove_temp_folder(state.temp_folder);
    state.temp_folder.clear();
}

}  // namespace zup
