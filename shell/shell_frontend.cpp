#include "shell/shell_frontend.h"

#include "support/path.h"

namespace zup {

void ShellFrontend::add_line(const std::string& text, bool error) {
    if (error) ++state_.error_count;
    state_.messages_shown = true;
    show_line(text, error);
}

void ShellFrontend::end_of_run() {
    state_.finished = true;
    state_.extracting = false;
    state_.ended_by_fatal_error = true;
    wait_until_closed();
}

bool ShellFrontend::announce_file(const std::string& name, bool skipping) {
    add_message(skipping ? kTextSkipping : kTextExtracting, name);
    pump_one_message();
    return running();
}

bool ShellFrontend::ask_password(const std::string& file_name, std::string& password) {
    if (state_.password.empty()) {
        std::string typed;
        if (!password_dialog(file_name, typed)) {
            password.clear();
            cancel_run();
            return false;
        }
        if (typed.size() > 127) typed.resize(127);
        state_.password = typed;
        volatile char* p = typed.data();
        for (size_t i = 0; i < typed.size(); ++i) p[i] = 0;
    }
    password = state_.password;
    return !password.empty();
}

OverwriteAnswer ShellFrontend::ask_overwrite(std::string& name, int64_t new_size, uint32_t new_dos_time) {
    for (;;) {
        int choice;
        if (state_.overwrite_all)
            choice = kReplaceYes;
        else if (state_.skip_existing)
            choice = kReplaceNo;
        else
            choice = replace_dialog(ExistingFileInfo{name, new_size, new_dos_time});
        switch (choice) {
        case kReplaceYesAll:
            state_.overwrite_all = true;
            [[fallthrough]];
        case kReplaceYes:
            clear_file_attributes(name);
            return OverwriteAnswer::replace;
        case kReplaceNoAll:
            state_.skip_existing = true;
            [[fallthrough]];
        case kReplaceNo:
            return OverwriteAnswer::skip;
        case kReplaceCancel:
            cancel_run();
            return OverwriteAnswer::cancel;
        case kReplaceRename: {
            std::string new_name = name;
            if (!rename_dialog(new_name)) continue;
            if (new_name.size() > 79) new_name.resize(79);
            name = new_name;
            return OverwriteAnswer::rename;
        }
        default:
            return OverwriteAnswer::unanswered;
        }
    }
}

}  // namespace zup
