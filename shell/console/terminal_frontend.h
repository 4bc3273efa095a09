// The front end of a run in a terminal: the title and the introduction (or the script's text) as
// plain text, the license (paged on a terminal) and the TempMode question, the destination
// question with line editing, then the progress line (bar, bytes, speed, time left, the current
// name) on a terminal or one line per file elsewhere (and with -v), errors on standard error, and
// one closing line that says what the run did. Answers are read as lines from standard input;
// the end of input and Ctrl-C answer Cancel.
#pragma once
#include <cstdint>
#include <vector>

#include "shell/shell_frontend.h"

namespace zup {

class TerminalFrontend : public ShellFrontend {
public:
    explicit TerminalFrontend(RunState& state);

    void pump_one_message() override;
    void show_progress(uint64_t total, uint64_t done) override;
    void show_set_progress(uint64_t total, uint64_t done) override;

    void show_text(const std::string& html) override;
    void set_title(const std::string& title) override;
    bool wait_for_install(std::string& destination) override;
    void show_error_box(const std::string& text) override;
    void wait_until_closed() override {}
    std::string introduction() override;
    void install_starting(const std::string& destination) override;
    void install_finished(bool complete) override;
    void archive_check(const std::string& destination, bool starting) override;
    void run_ended(int exit_code) override;
    bool waits_for_setup() override;

    bool checks_password_first() const override { return true; }
    bool retry_password(const std::string& name) override;

protected:
    void show_line(const std::string& text, bool error) override;
    void show_file(const std::string& name, bool skipping) override;
    void overwrite_answered(const std::string& name, OverwriteAnswer answer) override;
    void quiet_refused(const std::string& what) override;
    bool password_dialog(const std::string& file_name, std::string& password) override;
    int replace_dialog(const ExistingFileInfo& info) override;
    bool rename_dialog(std::string& name) override;
    bool next_volume_dialog(std::string& name) override;
    bool write_retry_dialog(const std::string& message) override;
    bool license_dialog(const std::string& caption, const std::string& text) override;
    bool temp_mode_dialog(const std::string& question, const std::string& title) override;

private:
    void clear_progress();
    // "Installing into FOLDER", once.
    void show_folder(const std::string& destination);
    void draw_progress(bool force);
    void print(const std::string& text);
    void print_error(const std::string& text, bool bold_only = false);
    // The file line that waits until the file's fate is known (a replace question may come).
    void flush_file();
    // The title and the text that waits to be shown, once, before anything else is printed.
    void show_heading();
    // Prints the question and reads one answer line; false at the end of input or on Ctrl-C
    // (which also cancels the run). initial is offered for editing on a terminal.
    bool ask_line(const std::string& question, std::string& answer, bool echo = true,
                  const std::string& initial = std::string());
    // y or yes (any case) after the question; anything else, the end of input or Ctrl-C is No.
    bool ask_yes_no(const std::string& question);
    // The files written, their bytes (sizes as the folder now holds them).
    void count_written();

    bool tty_out_;
    bool colour_out_;
    bool colour_err_;
    // Where the run started: typed names are taken from here.
    std::string start_folder_;
    bool progress_shown_ = false;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    uint64_t started_done_ = 0;  // done_ when the speed's clock started
    uint32_t started_ = 0;  // milliseconds (platform::tick_count)
    uint32_t drawn_ = 0;
    bool timing_ = false;
    int last_percent_ = -1;
    std::string title_;
    bool has_title_ = false;
    std::string pending_text_;
    bool heading_shown_ = false;

    std::string current_file_;
    bool file_pending_ = false;
    std::vector<std::string> written_;
    int replaced_ = 0;
    int skipped_ = 0;
    bool counted_ = false;
    uint64_t file_count_ = 0;
    uint64_t byte_count_ = 0;
    std::string install_folder_;
    bool folder_shown_ = false;
    int password_tries_ = 0;
    std::string expected_volume_;
    std::string last_volume_answer_;
};

// The text broken into lines of at most width columns at spaces (a longer word keeps its own
// line); line breaks of the text stay.
std::string wrap_text(const std::string& text, int width);

// The text of a License or Text for the terminal: a plain text as written ("<br>" that joined
// script lines as a line break), HTML without its markup, paragraphs and line breaks kept.
std::string terminal_text(const std::string& text);

// A typed folder as the shell would take it: blanks around it and one pair of enclosing quotes
// dropped, a leading ~ or ~/ as HOME, $NAME and ${NAME} from the environment. False with the
// name of an unset variable in missing.
bool expand_typed_path(const std::string& typed, std::string& path, std::string& missing);

// 33 KB, 1.2 MB: one decimal below 10 units, 1024 to the unit.
std::string short_size(uint64_t bytes);

}  // namespace zup
