#include "shell/run_flow.h"

#include "archive/archive_reader.h"
#include "archive/block_format.h"
#include "extract/comment.h"
#include "extract/extract.h"
#include "platform/deploy.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "shell/localisation.h"
#include "shell/setup_confirm.h"
#include "shell/uninstall_record.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/find.h"
#include "support/path.h"

namespace zup {

std::string default_introduction() {
    std::string text;
    for (int id = kTextIntro1; id <= kTextIntro6; ++id) {
        text += ' ';
        text += load_text(id);
    }
    return text;
}

namespace {
// A destination given on the command line wins over Path, SavePath's remembered folder and the
// TempMode folder.
bool use_target(RunState& state) {
    if (!state.target.empty()) state.destination = state.target;
    return true;
}
}  // namespace

void start_run(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    // Set first, so that an error reported further down, such as the refused log, finds a front
    // end.
    set_frontend(&frontend);
    init_dbcs_table();

    const CommandLine command = parse_command_line(platform::command_line(), !state.switches_read);
    state.command_tail = command.tail;
    // When the switches were read earlier, the target, quiet flag and log path already hold their
    // values and this result would overwrite them; only the tail is taken.
    if (!state.switches_read) {
        state.target = command.destination;
        state.silent_from_command_line = command.silent;
        state.quiet = command.quiet;
        state.log_path = command.log_path;
    }
    if (state.silent_from_command_line) state.silent_mode = 1;
    state.module_path = platform::module_path();
    platform::set_environment("sfxname", state.module_path);
    load_localisation(state.module_path);
    if (!state.log_path.empty() && !frontend.open_log(state.log_path)) {
        // A log asked for and refused (a link, a device, no such folder): nothing is installed
        // without the record the user wanted.
        report_error(kTextCannotCreate, state.log_path);
        set_exit_code(kExitCreate);
        // This makes prepare_stage return at once, so the run goes straight to its end with
        // kExitCreate kept.
        state.run_status = RunStatus::cancelled;
    }
}

bool license_stage(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    run_script_phase(state, state.script_text, ScriptPhase::license, &frontend, system_setup_actions());
    if (!state.license_text) return true;
    // Copied before the reset destroys it. With the member empty, a second call asks again only if
    // the license phase sets a text anew.
    const std::string text = *state.license_text;
    state.license_text.reset();
    if (state.license_accepted) return true;
    if (frontend.ask_license(state.license_caption, text)) return true;
    state.run_status = RunStatus::cancelled;
    return false;
}

bool prepare_stage(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    if (state.run_status != RunStatus::running) return false;
    SetupActions& actions = system_setup_actions();
    // Only a default: the script phases may replace it, and use_target finally puts a command line
    // destination over both.
    state.destination = platform::current_directory();
    // Cleared so that only lines added from here on, while the comment is read and scanned,
    // suppress the introduction.
    state.messages_shown = false;
    read_archive_comment(state.module_path, state.script_text);
    const bool has_script = !state.script_text.empty();
    if (has_script) run_script_phase(state, state.script_text, ScriptPhase::scan, &frontend, actions);
    if (!state.messages_shown && state.silent_mode == 0) frontend.show_text(frontend.introduction());
    if (!has_script) return use_target(state);

    run_script_phase(state, state.script_text, ScriptPhase::dialog, &frontend, actions);
    if (state.title) frontend.set_title(*state.title);
    if (state.text_html) {
        if (state.silent_mode == 0) frontend.show_text(*state.text_html);
        state.text_html.reset();
    }
    // Mode 1 skips the license stage altogether; any other nonzero mode hides the texts above but
    // still asks.
    if (state.silent_mode != 1 && !license_stage(frontend)) return false;
    run_script_phase(state, state.script_text, ScriptPhase::prepare, &frontend, actions);
    return state.run_status == RunStatus::running && use_target(state);
}

bool starts_by_itself(const RunState& state) { return state.silent_mode != 0; }

namespace {

// Whether the archive is one of a volume set (the check would ask for every volume twice).
bool is_volume_set(const std::string& path) {
    ArchiveReader reader;
    reader.set_report_errors(false);
    // An archive that cannot be opened counts as no volume set, so the check is still made.
    if (!reader.open(path, {}, false, true) || !reader.is_archive(true)) return false;
    return (reader.main_block().head.flags & kMainVolume) != 0;
}

// The whole archive decoded and checked before anything is written; false (the run ends, with
// the reason shown) when it is damaged, the password failed or the user cancelled.
bool check_whole_archive(ShellFrontend& frontend, const std::string& destination) {
    RunState& state = frontend.state();
    if (is_volume_set(state.module_path)) return true;
    frontend.archive_check(destination, true);
    state.testing = true;
    state.extracting = true;
    test_archive(state.module_path);
    state.testing = false;
    state.extracting = false;
    frontend.archive_check(destination, false);
    // The test's outcome is read from shared state, and one sign of trouble is enough. error_count
    // covers the whole run, so an error from before the test fails it too.
    if (exit_code() == 0 && state.error_count == 0 && state.run_status == RunStatus::running) return true;
    // After a cancel or a failed password the damage message would be wrong, so neither it nor the
    // extra error is added.
    if (state.run_status == RunStatus::running && !state.password_failed) {
        ++state.error_count;
        frontend.show_error_box(load_text(kTextTermDamaged));
    }
    return false;
}

}  // namespace

void remove_made_destination(RunState& state) {
    if (state.made_destination.empty()) return;
    const std::string folder = state.made_destination;
    state.made_destination.clear();
    // Out of it first: Windows removes no folder that a process stands in.
    platform::set_current_directory(folder.substr(0, name_part(folder)), {});
    remove_empty_folders(folder);
}

InstallResult install_stage(ShellFrontend& frontend, const std::string& destination) {
    RunState& state = frontend.state();
    SetupActions& actions = system_setup_actions();
    note_destination(state, destination);
    if (state.check_first && !check_whole_archive(frontend, destination)) {
        state.finished = true;
        return InstallResult::errors;
    }
    if (!archive_found_at_start()) {
        // Start-up said why: the installer holds no archive. Nothing to install, so no folder
        // is made for it.
        set_exit_code(kExitWarning);
        ++state.error_count;
        state.finished = true;
        frontend.show_error_box(load_text(kTextErrorsEncountered));
        return InstallResult::errors;
    }
    frontend.install_starting(destination);
    std::string full;
    state.made_destination = platform::full_path_name(destination, full) ? first_missing_folder(full) : std::string();
    // By its absolute name: links on the way to the destination are the user's to choose.
    create_path(full_path(destination), {}, false);
    if (destination.empty() || !platform::set_current_directory(destination, {})) {
        const std::string why = destination.empty() ? std::string() : platform::destination_failure(destination);
        if (!destination.empty()) frontend.offer_elevated_restart(destination);
        if (why.empty()) {
            set_exit_code(kExitWarning);
            frontend.show_error_box("\"" + destination + "\"\n" + load_text(kTextFolderNotAccessible));
        } else {
            // A folder that refuses (no permission, read-only) is an error: nothing was installed.
            set_exit_code(kExitCreate);
            frontend.show_error_box(why);
        }
        ++state.error_count;
        remove_made_destination(state);
        return InstallResult::destination_failed;
    }
    save_destination(state, destination, actions);
    // The folder entered, by its absolute path: the extractor writes beneath it.
    const std::string entered = platform::current_directory();
    state.extracting = true;
    if (!state.no_programs) run_script_phase(state, state.script_text, ScriptPhase::presetup, &frontend, actions);
    run_script_phase(state, state.script_text, ScriptPhase::delete_files, &frontend, actions);
    extract_archive(state.module_path, entered);
    run_script_phase(state, state.script_text, ScriptPhase::shortcut, &frontend, actions);
    write_uninstall_record(state, destination);
    state.extracting = false;
    const bool clean = state.error_count == 0 && state.run_status == RunStatus::running;
    frontend.install_finished(clean);
    if (clean) {
        state.made_destination.clear();
        return InstallResult::done;
    }
    remove_made_destination(state);
    if (state.error_count == 0) return InstallResult::done;
    state.finished = true;
    // A password that failed was said to be wrong: no advice to download the installer again.
    if (state.password_failed) return InstallResult::errors;
    const int code = exit_code();
    frontend.show_error_box(load_text(code == kExitCreate ? kTextCannotCreateFiles
                                      : code == kExitCrc  ? kTextFilesCorrupt
                                                          : kTextErrorsEncountered));
    return InstallResult::errors;
}

int after_dialog_stage(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    SetupActions& actions = system_setup_actions();
    if (state.run_status == RunStatus::running && state.error_count == 0 && !state.no_programs &&
        (!state.confirm_setup || confirm_setup(frontend)))
        run_script_phase(state, state.script_text, ScriptPhase::setup, &frontend, actions);
    if (state.temp_mode && state.keep_temp_folder && !state.temp_folder.empty())
        frontend.add_line("Kept the temporary folder " + state.temp_folder, false);
    if (state.temp_mode) remove_temp_folder(state, actions);
    wipe_password(state);
    if (exit_code() == 0 && state.run_status != RunStatus::running) set_exit_code(kExitUserBreak);
    frontend.run_ended(exit_code());
    state.run_status = RunStatus::closed;
    frontend.close_log();
    return exit_code();
}

void run_main(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    start_run(frontend);
    // Without a script prepare_stage returns true whatever run_status says, so the status is
    // tested here again.
    if (prepare_stage(frontend) && state.run_status == RunStatus::running) {
        std::string destination = state.target.empty() ? state.destination : state.target;
        // A silent run or a given target goes straight to the installation. Otherwise the front
        // end waits, and may change destination through the reference.
        if (starts_by_itself(state) || !state.target.empty() || frontend.wait_for_install(destination)) {
            // Only errors keeps the front end open; done and destination_failed go on to the end
            // at once.
            if (install_stage(frontend, destination) == InstallResult::errors && !state.quiet)
                frontend.wait_until_closed();
        } else if (state.run_status == RunStatus::running) {
            // Leaving the dialog without a cancel still has to stop Setup, which needs run_status
            // to be running.
            state.run_status = RunStatus::closed;
        }
    }
    const int code = after_dialog_stage(frontend);
    set_frontend(nullptr);
    platform::exit_process(code);
}

}  // namespace zup
