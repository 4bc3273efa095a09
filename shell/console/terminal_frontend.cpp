#include "shell/console/terminal_frontend.h"

#include <algorithm>
#include <cstdio>

#include "html/html_text.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "support/charset.h"
#include "support/file_time.h"
#include "support/path.h"

namespace zup {

namespace {

// The start dialog's own caption, shown when the script has no Title.
const char kDefaultCaption[] = "Kolvex self-extracting archive";

// The plain form of a text for the terminal: the browser-less fallback, and for HTML without the
// blanks that the source's line breaks leave at the start of a line.
std::string display_text(const std::string& html, int width) {
    std::string plain = plain_text_for_display(html);
    if (looks_like_html(html)) {
        std::string trimmed;
        bool line_start = true;
        for (const char c : plain) {
            if (line_start && c == ' ') continue;
            line_start = c == '\n';
            trimmed += c;
        }
        plain.swap(trimmed);
    }
    return wrap_text(plain, width);
}

// Columns a UTF-8 text takes (continuation bytes take none).
size_t columns(const std::string& text) {
    size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string size_text(int64_t size) {
    std::string digits = std::to_string(size), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + " " + load_text(kTextBytes);
}

std::string time_text(const ArchiveTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute);
    return load_text(kTextModifiedOn) + " " + buffer;
}

std::string lower_first(const std::string& answer) {
    for (char c : answer)
        if (c != ' ' && c != '\t') return std::string(1, static_cast<char>(c | 0x20));
    return std::string();
}

// The answer without surrounding blanks, in lower case.
std::string lower_word(const std::string& answer) {
    const size_t first = answer.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = answer.find_last_not_of(" \t");
    std::string word = answer.substr(first, last - first + 1);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return word;
}

}  // namespace

TerminalFrontend::TerminalFrontend(RunState& state) : ShellFrontend(state), tty_out_(platform::stdout_is_terminal()) {
    // Ctrl-C asks the run to stop at its next check, so that half-written output is removed, and
    // answers a pending question with Cancel.
    platform::catch_interrupt();
}

void TerminalFrontend::print(const std::string& text) {
    clear_progress();
    // Every text of the archive and its script comes through here: none may command the terminal.
    platform::write_stdout(visible_text(text));
}

void TerminalFrontend::clear_progress() {
    if (!progress_shown_) return;
    std::string blank(static_cast<size_t>(std::max(1, platform::terminal_width())), ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    platform::write_stdout(blank);
    progress_shown_ = false;
    last_percent_ = -1;
}

void TerminalFrontend::show_heading() {
    if (heading_shown_ || (!has_title_ && pending_text_.empty())) return;
    heading_shown_ = true;
    // A hidden run shows no start dialog, so neither its caption nor its text.
    if (state_.silent_mode == 1) return;
    const std::string title = has_title_ ? title_ : std::string(kDefaultCaption);
    if (!title.empty()) print(title + "\n" + std::string(columns(title), '=') + "\n\n");
    if (!pending_text_.empty()) {
        std::string text = display_text(pending_text_, std::min(100, platform::terminal_width() - 1));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) print(text + "\n\n");
        pending_text_.clear();
    }
}

void TerminalFrontend::show_text(const std::string& html) {
    pending_text_ = html;
    // Once the heading is out (messages came first), the text follows at once.
    if (heading_shown_) {
        heading_shown_ = false;
        has_title_ = false;
        show_heading();
    }
}

void TerminalFrontend::set_title(const std::string& title) {
    title_ = title;
    has_title_ = true;
}

void TerminalFrontend::show_line(const std::string& text, bool error) {
    show_heading();
    if (error && tty_out_) {
        clear_progress();
        platform::write_stdout("\033[1;31m" + visible_text(text) + "\033[0m\n");
    } else {
        print(text + "\n");
    }
}

void TerminalFrontend::pump_one_message() {
    if (platform::take_interrupt()) cancel_run();
}

void TerminalFrontend::show_progress(uint64_t total, uint64_t done) {
    pump_one_message();
    if (!tty_out_) return;
    // The same arithmetic as the dialog's bar: low 32 bits, scaled down when large.
    uint32_t d = static_cast<uint32_t>(done), t = static_cast<uint32_t>(total);
    if (d > 1000000) {
        d >>= 8;
        t >>= 8;
    }
    const int percent = t == 0 ? 0 : d > t ? 100 : static_cast<int>(uint64_t(d) * 100 / t);
    if (percent == last_percent_ && progress_shown_) return;
    last_percent_ = percent;
    const int width = std::max(10, std::min(50, platform::terminal_width() - 10));
    const int filled = percent * width / 100;
    std::string bar("\r[");
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), ' ');
    bar += "] ";
    bar += std::to_string(percent);
    bar += '%';
    platform::write_stdout(bar);
    progress_shown_ = true;
}

bool TerminalFrontend::ask_line(const std::string& question, std::string& answer, bool echo) {
    show_heading();
    print(question);
    const bool got = platform::read_stdin_line(answer, echo);
    // Answers from a file or a pipe are not echoed by a terminal: the output shows them.
    if (got && !platform::stdin_is_terminal()) print((echo ? answer : std::string()) + "\n");
    if (!got) {
        print("\n");
        if (platform::take_interrupt()) cancel_run();
    }
    return got;
}

bool TerminalFrontend::ask_yes_no(const std::string& question) {
    std::string answer;
    if (!ask_line(question + " [y/N] ", answer)) return false;
    const std::string word = lower_word(answer);
    return word == "y" || word == "yes";
}

bool TerminalFrontend::write_retry_dialog(const std::string& message) {
    for (;;) {
        std::string answer;
        if (!ask_line(load_text(kTextError) + ": " + message + "\n[R]etry or [C]ancel? ", answer)) return false;
        const std::string c = lower_first(answer);
        if (c == "r") return true;
        if (c == "c") return false;
    }
}

bool TerminalFrontend::password_dialog(const std::string& file_name, std::string& password) {
    std::string answer;
    const bool got = ask_line("Enter password for the encrypted file:\n" + file_name + "\nPassword: ", answer, false);
    if (!got || answer.empty()) return false;
    password.swap(answer);
    return true;
}

int TerminalFrontend::replace_dialog(const ExistingFileInfo& info) {
    std::string existing;
    platform::DirEntry found;
    const platform::FindHandle search = platform::find_first(info.name, {}, found);
    if (search != platform::kInvalidFind) {
        platform::find_close(search);
        ArchiveTime modified;
        archive_time_from_filetime(found.modification, modified);
        if ((found.attributes & kAttributeDirectory) == 0) existing += "  " + size_text(static_cast<int64_t>(found.size)) + "\n";
        existing += "  " + time_text(modified) + "\n";
    }
    ArchiveTime new_time;
    archive_time_from_dos(info.new_dos_time, new_time);
    const std::string question = "The following file already exists\n" + info.name +
                                 "\nWould you like to replace the existing file\n" + existing +
                                 "with this one ?\n  " + size_text(info.new_size) + "\n  " +
                                 time_text(new_time) +
                                 "\n[Y]es, [N]o, [A]ll, n[E]ver, [R]ename, [C]ancel? ";
    for (;;) {
        std::string answer;
        if (!ask_line(question, answer)) return kReplaceCancel;
        const std::string c = lower_first(answer);
        if (c == "y") return kReplaceYes;
        if (c == "n") return kReplaceNo;
        if (c == "a") return kReplaceYesAll;
        if (c == "e") return kReplaceNoAll;
        if (c == "r") return kReplaceRename;
        if (c == "c") return kReplaceCancel;
    }
}

bool TerminalFrontend::rename_dialog(std::string& name) {
    std::string answer;
    if (!ask_line("Rename file " + name + " to: ", answer) || answer.empty()) return false;
    name = answer;
    return true;
}

bool TerminalFrontend::next_volume_dialog(std::string& name) {
    std::string answer;
    const std::string question = "You need to have the following volume to continue extraction:\n" + name +
                                 "\nEnter its path (empty to cancel): ";
    if (!ask_line(question, answer) || answer.empty()) return false;
    name = answer;
    return true;
}

bool TerminalFrontend::license_dialog(const std::string& caption, const std::string& text) {
    show_heading();
    const std::string title = caption.empty() ? std::string("License") : caption;
    print(title + "\n" + std::string(columns(title), '-') + "\n");
    const std::string body = display_text(text, std::min(100, platform::terminal_width() - 1));
    // On a terminal the text comes a screen at a time.
    const bool paged = tty_out_ && platform::stdin_is_terminal();
    const int page = std::max(5, platform::terminal_height() - 2);
    int lines = 0;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        print(body.substr(pos, end - pos) + "\n");
        pos = end + 1;
        if (paged && ++lines == page && pos < body.size()) {
            lines = 0;
            std::string answer;
            if (!ask_line("-- More: Enter for the next page, q to go to the question -- ", answer)) return false;
            if (lower_first(answer) == "q") break;
        }
    }
    print("\n");
    return ask_yes_no("Accept?");
}

bool TerminalFrontend::temp_mode_dialog(const std::string& question, const std::string& title) {
    show_heading();
    if (!title.empty()) print(title + "\n");
    return ask_yes_no(question);
}

bool TerminalFrontend::wait_for_install(std::string& destination) {
    std::string answer;
    if (!ask_line("Destination folder [" + destination + "]: ", answer)) return false;
    const size_t first = answer.find_first_not_of(" \t");
    if (first == std::string::npos) return true;
    answer = answer.substr(first, answer.find_last_not_of(" \t") - first + 1);
    destination = answer;
    return true;
}

void TerminalFrontend::show_error_box(const std::string& text) {
    show_heading();
    const std::string line = load_text(kTextError) + ": " + text;
    if (tty_out_) {
        clear_progress();
        platform::write_stdout("\033[1m" + visible_text(line) + "\033[0m\n");
    } else {
        print(line + "\n");
    }
}

std::string wrap_text(const std::string& text, int width) {
    if (width < 20) width = 20;
    std::string out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Break the line at the last space that keeps it within the width.
        while (columns(line) > static_cast<size_t>(width)) {
            size_t cut = std::string::npos, count = 0;
            for (size_t i = 0; i < line.size(); ++i) {
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++count;
                if (count > static_cast<size_t>(width) + 1) break;
                if (line[i] == ' ') cut = i;
            }
            if (cut == std::string::npos || cut == 0) {
                cut = line.find(' ');
                if (cut == std::string::npos) break;
            }
            out += line.substr(0, cut) + "\n";
            const size_t next = line.find_first_not_of(' ', cut);
            line = next == std::string::npos ? std::string() : line.substr(next);
        }
        out += line;
        if (end == text.size()) break;
        out += '\n';
        pos = end + 1;
    }
    return out;
}

ShellFrontend& create_frontend() {
    static TerminalFrontend frontend(run_state());
    return frontend;
}

}  // namespace zup
