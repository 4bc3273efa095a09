// What every front end shares: the run's state behind the questions (the password asked once,
// Yes/No to all, -q answering every question with Cancel), error counting, the log file and the
// end-of-run step. A concrete front end supplies the raw dialogs and the display.
#pragma once
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "script/setup_script.h"
#include "shell/run_state.h"
#include "support/frontend.h"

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

// The part of the Frontend both front ends of the shell share; each supplies the raw dialogs and
// the display below.
class ShellFrontend : public Frontend {
public:
    explicit ShellFrontend(RunState& state) : state_(state) {}

    void add_line(const std::string& text, bool error) final;
    void count_error() final { ++state_.error_count; }
    bool running() const final { return state_.run_status == RunStatus::running; }
    void cancel_run() final { state_.run_status = RunStatus::cancelled; }
    void end_of_run() final;
    bool announce_file(const std::string& name, bool skipping) final;
    const Secret* ask_password(const std::string& file_name) final;
    OverwriteAnswer ask_overwrite(std::string& name, int64_t new_size, uint32_t new_dos_time) final;
    bool ask_next_volume(std::string& name) final;
    bool ask_write_retry(const std::string& message) final;
    bool ask_temp_mode(const std::string& question, const std::string& title) final;
    // The license question for the text the License command gave; true when accepted.
    bool ask_license(const std::string& caption, const std::string& text);

    RunState& state() { return state_; }

    // Opens the -log=FILE file (lines are appended); false when it is no regular file of its
    // own (a link is not followed) or cannot be made.
    bool open_log(const std::string& path);
    void close_log();

    // The stages of a run as the front end drives them.
    // Shows the introduction or the script's text (HTML).
    virtual void show_text(const std::string& html) = 0;
    // The caption of the start dialog (the script's Title).
    virtual void set_title(const std::string& title) = 0;
    // Waits for Install (true, destination possibly changed) or Cancel (false).
    virtual bool wait_for_install(std::string& destination) = 0;
    // A modal message after a failed Install.
    virtual void show_error_box(const std::string& text) = 0;
    // After a fatal error or a failed Install: waits until the user closes the run.
    virtual void wait_until_closed() = 0;
    // The destination could not be made or entered: a front end may offer to run the installer
    // again with more rights. When that copy ran, its exit code ends this process; otherwise
    // (the default) this returns and the failure is shown.
    virtual void offer_elevated_restart(const std::string& destination) { (void)destination; }

    // Around the wait for a Presetup (or TempMode Setup) program: the window hides, and waiting
    // events are dropped. Nothing by default.
    void begin_program_wait() override {}
    void discard_one_message() override {}
    void end_program_wait() override {}

    // The introduction shown when the script has no Text.
    virtual std::string introduction();
    // Around the installation into the destination (created or not yet); complete: every entry
    // was done without a cancel. Nothing by default.
    virtual void install_starting(const std::string& /*destination*/) {}
    virtual void install_finished(bool /*complete*/) {}
    // Around the test of the whole archive before anything is written. Nothing by default.
    virtual void archive_check(const std::string& /*destination*/, bool /*starting*/) {}
    // The end of the run, after the Setup phase or a fatal error: a front end may sum it up.
    // Nothing by default.
    virtual void run_ended(int /*exit_code*/) {}

protected:
    // One message line for the display. With state().quiet it also goes to standard output.
    virtual void show_line(const std::string& text, bool error) = 0;
    // "Extracting NAME" or "Skipping NAME" for an entry; by default a message line.
    virtual void show_file(const std::string& name, bool skipping);
    // What the replace question's answer was for name (after Yes or No to all as well).
    virtual void overwrite_answered(const std::string& /*name*/, OverwriteAnswer /*answer*/) {}
    // A question -q answered with Cancel; what names the question. Nothing by default.
    virtual void quiet_refused(const std::string& /*what*/) {}
    // Writes a line to the log file alone.
    void log_line(const std::string& text);
    // The raw questions; none of them is asked in a quiet run.
    // The password; false for Cancel.
    virtual bool password_dialog(const std::string& file_name, std::string& password) = 0;
    // One of ReplaceChoice.
    virtual int replace_dialog(const ExistingFileInfo& info) = 0;
    // The new name; false for Cancel.
    virtual bool rename_dialog(std::string& name) = 0;
    // The next volume's name; false for Cancel.
    virtual bool next_volume_dialog(std::string& name) = 0;
    // Retry (true) or Cancel after a failed write.
    virtual bool write_retry_dialog(const std::string& message) = 0;
    // The license text (HTML allowed) under the caption (empty: the dialog's own); true for Accept.
    virtual bool license_dialog(const std::string& caption, const std::string& text) = 0;
    // Yes (true) or No.
    virtual bool temp_mode_dialog(const std::string& question, const std::string& title) = 0;

    RunState& state_;

private:
    platform::FileHandle log_ = platform::kInvalidFile;
};

}  // namespace zup
