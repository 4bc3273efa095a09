// What every front end shares: the run's state behind the questions (the password asked once,
// Yes/No to all), error counting and the end-of-run step. A concrete front end supplies the raw
// dialogs and the display.
#pragma once
#include <string>

#include "shell/run_state.h"
#include "support/report.h"

namespace zup {

// Buttons of the replace question, by their result numbers.
enum ReplaceChoice : int {
    kReplaceNone = 0,
    kReplaceYes = 1,
    kReplaceNo = 2,
    kReplaceYesAll = 3,
    kReplaceRename = 4,
    kReplaceCancel = 5,
    kReplaceNoAll = 6,
};

struct ExistingFileInfo {
    std::string name;
    int64_t new_size = 0;
    uint32_t new_dos_time = 0;
};

class ShellFrontend : public Frontend {
public:
    explicit ShellFrontend(RunState& state) : state_(state) {}

    void add_line(const std::string& text, bool error) final;
    void count_error() final { ++state_.error_count; }
    bool running() const final { return state_.run_status == RunStatus::running; }
    void cancel_run() final { state_.run_status = RunStatus::cancelled; }
    void end_of_run() final;
    bool announce_file(const std::string& name, bool skipping) final;
    bool ask_password(const std::string& file_name, std::string& password) final;
    OverwriteAnswer ask_overwrite(std::string& name, int64_t new_size, uint32_t new_dos_time) final;

    RunState& state() { return state_; }

    // The stages of a run as the front end drives them.
    // Shows the introduction or the script's text (HTML).
    virtual void show_text(const std::string& html) = 0;
    // Waits for Install (true, destination possibly changed) or Cancel (false).
    virtual bool wait_for_install(std::string& destination) = 0;
    // A modal message after a failed Install.
    virtual void show_error_box(const std::string& text) = 0;
    // After a fatal error or a failed Install: waits until the user closes the run.
    virtual void wait_until_closed() = 0;
    // Drives the stages between the start of the run and the Setup phase: by default one after
    // the other; a window front end does it from its start dialog.
    virtual void run_stages();

protected:
    virtual void show_line(const std::string& text, bool error) = 0;
    // The raw password question; false for Cancel.
    virtual bool password_dialog(const std::string& file_name, std::string& password) = 0;
    // The raw replace question: one of ReplaceChoice.
    virtual int replace_dialog(const ExistingFileInfo& info) = 0;
    // The raw rename question; false for Cancel.
    virtual bool rename_dialog(std::string& name) = 0;

    RunState& state_;
};

}  // namespace zup
