// The front end of a run in a terminal: the title and the introduction (or the script's text) as
// wrapped plain text, the license (paged on a terminal) and the TempMode question, the
// destination question, then message lines on standard output (errors bold dark red on a
// terminal) with a one-line progress bar on a terminal. Answers are read as lines from standard
// input; the end of input and Ctrl-C answer Cancel.
#pragma once
#include "shell/shell_frontend.h"

namespace zup {

class TerminalFrontend : public ShellFrontend {
public:
    explicit TerminalFrontend(RunState& state);

    void pump_one_message() override;
    void show_progress(uint64_t total, uint64_t done) override;

    void show_text(const std::string& html) override;
    void set_title(const std::string& title) override;
    bool wait_for_install(std::string& destination) override;
    void show_error_box(const std::string& text) override;
    void wait_until_closed() override {}

protected:
    void show_line(const std::string& text, bool error) override;
    bool password_dialog(const std::string& file_name, std::string& password) override;
    int replace_dialog(const ExistingFileInfo& info) override;
    bool rename_dialog(std::string& name) override;
    bool next_volume_dialog(std::string& name) override;
    bool write_retry_dialog(const std::string& message) override;
    bool license_dialog(const std::string& caption, const std::string& text) override;
    bool temp_mode_dialog(const std::string& question, const std::string& title) override;

private:
    void clear_progress();
    void print(const std::string& text);
    // The title and the text that waits to be shown, once, before anything else is printed.
    void show_heading();
    // Prints the question and reads one answer line; false at the end of input or on Ctrl-C
    // (which also cancels the run).
    bool ask_line(const std::string& question, std::string& answer, bool echo = true);
    // y or yes (any case) after the question; anything else, the end of input or Ctrl-C is No.
    bool ask_yes_no(const std::string& question);

    bool tty_out_;
    bool progress_shown_ = false;
    int last_percent_ = -1;
    std::string title_;
    bool has_title_ = false;
    std::string pending_text_;
    bool heading_shown_ = false;
};

// The text broken into lines of at most width columns at spaces (a longer word keeps its own
// line); line breaks of the text stay.
std::string wrap_text(const std::string& text, int width);

}  // namespace zup
