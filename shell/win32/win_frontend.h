// The Windows front end: the start dialog is the run's main window, its text area the message
// area, and every question is a modal dialog of the resources owned by it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "shell/shell_frontend.h"

namespace zup::win {

class WinFrontend : public ShellFrontend {
public:
    explicit WinFrontend(RunState& state) : ShellFrontend(state) {}

    void pump_one_message() override;
    void show_progress(uint64_t total, uint64_t done) override;

    void show_text(const std::string& html) override;
    void set_title(const std::string& title) override;
    bool wait_for_install(std::string& destination) override;
    void show_error_box(const std::string& text) override;
    void wait_until_closed() override;
    void offer_elevated_restart(const std::string& destination) override;

    void install_finished(bool complete) override;

    void begin_program_wait() override;
    void discard_one_message() override;
    void end_program_wait() override;

    // Runs the stages from the modal start dialog (or, in a quiet run, without any window).
    void run_stages();

    // The start dialog while it exists: the owner of every question and the message area's home.
    HWND main_window() const { return main_window_; }
    void set_main_window(HWND window);
    HICON app_icon() const { return app_icon_; }
    HBITMAP side_bitmap() const { return side_bitmap_; }
    // The start dialog's text area shows a text again: the next message line clears it.
    void reset_message_area();
    // While set, message lines are collected there instead of being shown (--list, --check).
    void capture_lines(std::string* text);
    // Shows the message lines and the bar position that wait for the next refresh. Lines are
    // shown in batches (a run of thousands of small files would otherwise spend its time
    // redrawing the text area line by line); anything that puts up a window, changes the
    // text area or ends the installation shows them first.
    void show_pending();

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
    void add_message_line(const std::string& text, bool emphasised);
    void append_to_area(HWND area, const std::string& text, bool emphasised);
    // Shows what waits when the last refresh is long enough ago, else makes sure a timer will.
    void refresh_soon();
    void run_without_window();

    HWND main_window_ = nullptr;
    HICON app_icon_ = nullptr;
    HBITMAP side_bitmap_ = nullptr;
    bool area_in_use_ = false;
    // The start dialog was hidden for a program the run waits for.
    bool hidden_for_program_ = false;
    std::string* captured_ = nullptr;
    // Lines not shown yet, runs of the same emphasis, each line with its line end.
    struct PendingText {
        std::string text;
        bool emphasised;
    };
    std::vector<PendingText> pending_;
    // The bar's position shown, and the one waiting (-1: none).
    int bar_shown_ = -1;
    int bar_pending_ = -1;
    DWORD shown_at_ = 0;
    DWORD pumped_at_ = 0;
    bool timer_set_ = false;
    bool ever_shown_ = false;
};

WinFrontend& win_frontend();

// Shows a text of the script (HTML or plain) in a text control.
void show_text_in(HWND control, const std::string& html);
// Removes the start dialog's browser pane, so that its control shows the messages.
void destroy_start_pane();

// Replaces the text area (an edit control) of the dialog by a rich edit control in the same
// place, when the rich edit library is there.
void install_rich_edit(HWND dialog, int id);

}  // namespace zup::win
