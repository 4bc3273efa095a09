// The front end of a run in a terminal: message lines on standard output (errors bold dark red on
// a terminal), a one-line progress bar on a terminal, questions answered on standard input. Without
// a terminal the answers are read as lines; the end of input answers Cancel.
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
    // Prints the question and reads one answer line; false at the end of input.
    bool ask_line(const std::string& question, std::string& answer, bool echo = true);

    bool tty_out_;
    bool progress_shown_ = false;
    int last_percent_ = -1;
};

// The HTML texts of the introduction and the script, as plain text lines.
std::string terminal_plain_text(const std::string& html);

}  // namespace zup
