// The part of the run's record that the setup script reads and sets. The shell's RunState is
// built on it, so the script layer needs nothing from the shell.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zup {

enum class RunStatus : int { running = 0, cancelled = 1, closed = 2 };

struct ScriptState {
    // The command line after the program name; appended to Setup and Presetup programs.
    std::string command_tail;
    // 0 normal; 1 hidden run; any other value: shown, and Install starts by itself.
    int silent_mode = 0;
    // The silent switch came from the command line: no TempMode question, and the script can no
    // longer change silent_mode.
    bool silent_from_command_line = false;
    RunStatus run_status = RunStatus::running;
    // Overwrite=1 / Overwrite=2 (and Yes to All / No to All in the replace question).
    bool overwrite_all = false;
    bool skip_existing = false;
    // TempMode is in the script; the user answered No to its question.
    bool temp_mode = false;
    bool temp_mode_declined = false;
    // The folder this run created for TempMode; only this one is ever removed.
    std::string temp_folder;
    // The Linux stub's --keep: the TempMode folder stays at the end.
    bool keep_temp_folder = false;
    // SavePath: the chosen destination is stored under script_path.
    bool save_path = false;
    // The destination computed by the last Path command, before a saved value is applied.
    std::string script_path;
    // The destination field: its text, and the entries of its drop-down list (Path adds them).
    std::string destination;
    std::vector<std::string> destination_list;
    // Title: the caption of the start dialog (an empty text empties it); none without Title.
    std::optional<std::string> title;
    // Text: the start dialog's text (HTML allowed), several joined by "<br>".
    std::optional<std::string> text_html;
    // Uninstall: the display name (none: no uninstaller) and the version.
    std::optional<std::string> uninstall_name;
    std::string uninstall_version;
    // License: the license dialog's caption (empty keeps the template's) and text.
    std::string license_caption;
    std::optional<std::string> license_text;
};

}  // namespace zup
