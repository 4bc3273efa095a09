#include "shell/shell_frontend.h"

#include "shell/uninstall_record.h"

#include "base/secure_wipe.h"
#include "crypt/key_derivation.h"
#include "shell/run_flow.h"
#include "support/errors.h"
#include "support/charset.h"
#include "support/password.h"
#include "support/path.h"

namespace zup {

// Setting messages_shown makes prepare_stage leave out the introduction when a line was added
// before it.
void ShellFrontend::add_line(const std::string& text, bool error) {
    if (error) ++state_.error_count;
    state_.messages_shown = true;
    log_line(text);
    show_line(text, error);
}

void ShellFrontend::log_line(const std::string& text) {
    if (log_ != platform::kInvalidFile) {
        const std::string line = visible_text(text) + "\n";
        platform::write_file(log_, line.data(), static_cast<uint32_t>(line.size()), nullptr);
    }
}

void ShellFrontend::show_file(const std::string& name, bool skipping) {
    add_message(skipping ? kTextSkipping : kTextExtracting, name);
}

bool ShellFrontend::open_log(const std::string& path) {
    // Closing first keeps a second call from losing the earlier handle.
    close_log();
    log_ = platform::open_log_file(path);
    return log_ != platform::kInvalidFile;
}

void ShellFrontend::close_log() {
    if (log_ != platform::kInvalidFile) platform::close_file(log_);
    log_ = platform::kInvalidFile;
}

void ShellFrontend::end_of_run() {
    state_.finished = true;
    state_.extracting = false;
    state_.ended_by_fatal_error = true;
    // The process ends after this without unwinding: nothing derived from the password stays.
    wipe_password(state_);
    if (!state_.quiet) wait_until_closed();
    remove_made_destination(state_);
    run_ended(exit_code());
    if (state_.temp_mode) remove_temp_folder(state_, system_setup_actions());
    close_log();
}

std::string ShellFrontend::introduction() { return default_introduction(); }

bool ShellFrontend::announce_file(const std::string& name, bool skipping) {
    if (!skipping) note_installed_entry(state_, name);
    if (state_.testing && !skipping)
        add_line("Testing " + name, false);
    else
        show_file(name, skipping);
    // Handling a message here lets a cancel take effect between entries; the result then tells the
    // caller to stop.
    pump_one_message();
    return running();
}

const Secret* ShellFrontend::ask_password(const std::string& file_name) {
    if (state_.password.empty()) {
        std::string typed;
        if (state_.quiet) quiet_refused(format_text(kTextTermAnswerPassword, file_name));
        if (state_.quiet || !password_dialog(file_name, typed)) {
            secure_wipe(typed.data(), typed.size());
            cancel_run();
            return nullptr;
        }
        // Converted here, once; the typed text is wiped.
        state_.password = take_password(typed);
    }
    return state_.password.empty() ? nullptr : &state_.password;
}

OverwriteAnswer ShellFrontend::ask_overwrite(std::string& name, int64_t new_size, uint32_t new_dos_time) {
    for (;;) {
        int choice;
        // Earlier answers to all come before the quiet test, so they hold in a quiet run too.
        if (state_.overwrite_all)
            choice = kReplaceYes;
        else if (state_.skip_existing)
            choice = kReplaceNo;
        else if (state_.quiet) {
            quiet_refused(format_text(kTextTermAnswerReplace, name));
            choice = kReplaceCancel;
        } else {
            choice = replace_dialog(ExistingFileInfo{name, new_size, new_dos_time});
        }
        switch (choice) {
        case kReplaceYesAll:
            state_.overwrite_all = true;
            [[fallthrough]];
        case kReplaceYes:
            clear_file_attributes(name);
            overwrite_answered(name, OverwriteAnswer::replace);
            return OverwriteAnswer::replace;
        case kReplaceNoAll:
            state_.skip_existing = true;
            [[fallthrough]];
        case kReplaceNo:
            overwrite_answered(name, OverwriteAnswer::skip);
            return OverwriteAnswer::skip;
        case kReplaceCancel:
            cancel_run();
            overwrite_answered(name, OverwriteAnswer::cancel);
            return OverwriteAnswer::cancel;
        case kReplaceRename: {
            std::string new_name = name;
            // Cancel in the rename dialog returns to the loop, and the replace question is put
            // again.
            if (!rename_dialog(new_name)) continue;
            if (new_name.size() > 79) new_name.resize(79);
            // name is the caller's own string, so this is how the new name gets back.
            name = new_name;
            overwrite_answered(name, OverwriteAnswer::rename);
            return OverwriteAnswer::rename;
        }
        default:
            // Reached for kReplaceNone, for example; neither the run nor the remembered answers
            // change.
            return OverwriteAnswer::unanswered;
        }
    }
}

bool ShellFrontend::ask_next_volume(std::string& name) {
    if (state_.quiet) quiet_refused(format_text(kTextTermAnswerVolume, name));
    // The quiet test comes first, so the dialog is not opened. Unlike ask_password, a refusal here
    // does not cancel the run; that is left to the caller.
    return !state_.quiet && next_volume_dialog(name);
}

bool ShellFrontend::ask_write_retry(const std::string& message) {
    if (state_.quiet) quiet_refused(load_text(kTextTermAnswerRetry));
    return !state_.quiet && write_retry_dialog(message);
}

bool ShellFrontend::ask_temp_mode(const std::string& question, const std::string& title) {
    if (state_.quiet) quiet_refused(load_text(kTextTermAnswerTempMode));
    return !state_.quiet && temp_mode_dialog(question, title);
}

bool ShellFrontend::ask_license(const std::string& caption, const std::string& text) {
    if (state_.quiet) quiet_refused(load_text(kTextTermAnswerLicense));
    // On false, license_stage cancels the run.
    return !state_.quiet && license_dialog(caption, text);
}

}  // namespace zup
