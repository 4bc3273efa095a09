#include "shell/run_flow.h"

#include "crypt/key_derivation.h"
#include "extract/comment.h"
#include "extract/extract.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "shell/localisation.h"
#include "support/charset.h"
#include "support/errors.h"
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

void prepare_stage(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    state.destination = platform::current_directory();
    state.messages_shown = false;
    read_archive_comment(state.module_path, state.script_text);
    if (!state.messages_shown && state.silent_mode == 0) frontend.show_text(default_introduction());
}

bool install_stage(ShellFrontend& frontend, const std::string& destination) {
    RunState& state = frontend.state();
    if (state.finished) return true;
    create_path(destination, {}, false);
    if (!platform::set_current_directory(destination, {})) {
        set_exit_code(kExitWarning);
        frontend.show_error_box("\"" + destination + "\"\n" + load_text(kTextFolderNotAccessible));
        ++state.error_count;
        return false;
    }
    state.extracting = true;
    extract_archive(state.module_path);
    state.extracting = false;
    if (state.error_count > 0) {
        state.finished = true;
        const int code = exit_code();
        frontend.show_error_box(load_text(code == kExitCreate ? kTextCannotCreateFiles
                                          : code == kExitCrc  ? kTextFilesCorrupt
                                                              : kTextErrorsEncountered));
        frontend.wait_until_closed();
    }
    return true;
}

void run_main(ShellFrontend& frontend) {
    RunState& state = frontend.state();
    set_frontend(&frontend);
    init_dbcs_table();

    const CommandLine command = parse_command_line(platform::command_line());
    state.command_tail = command.tail;
    if (command.silent) {
        state.silent_mode = 1;
        state.silent_from_command_line = true;
    }
    state.module_path = platform::module_path();
    platform::set_environment("sfxname", state.module_path);
    load_localisation(state.module_path);

    prepare_stage(frontend);
    if (state.run_status == RunStatus::running) {
        std::string destination = state.destination;
        if (state.silent_mode != 0 || frontend.wait_for_install(destination))
            install_stage(frontend, destination);
        else if (state.run_status == RunStatus::running)
            state.run_status = RunStatus::closed;
    }

    wipe_password(state);
    key_cache().clear();
    if (exit_code() == 0 && state.run_status != RunStatus::running) set_exit_code(kExitUserBreak);
    state.run_status = RunStatus::closed;
    set_frontend(nullptr);
    platform::exit_process(exit_code());
}

}  // namespace zup
