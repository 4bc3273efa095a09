#include "shell/console/terminal_frontend.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/console.h"
#include "platform/fs.h"
#include "support/file_time.h"

namespace zup {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) { g_interrupted = 1; }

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
    // Ctrl-C asks the run to stop at its next check, so that half-written output is removed.
    std::signal(SIGINT, on_interrupt);
}

void TerminalFrontend::print(const std::string& text) {
    clear_progress();
    platform::write_stdout(text);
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

void TerminalFrontend::show_line(const std::string& text, bool error) {
    if (error && tty_out_)
        print("\033[1;31m" + text + "\033[0m\n");
    else
        print(text + "\n");
}

void TerminalFrontend::pump_one_message() {
    if (g_interrupted) {
        g_interrupted = 0;
        cancel_run();
    }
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
    print(question);
    const bool got = platform::read_stdin_line(answer, echo);
    if (!got) print("\n");
    return got;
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
        if ((found.attributes & 0x10) == 0) existing += "  " + size_text(static_cast<int64_t>(found.size)) + "\n";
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

void TerminalFrontend::show_text(const std::string& html) { print(terminal_plain_text(html) + "\n"); }

void TerminalFrontend::set_title(const std::string& title) {
    if (!title.empty()) print(title + "\n\n");
}

bool TerminalFrontend::license_dialog(const std::string& caption, const std::string& text) {
    if (!caption.empty()) print(caption + "\n");
    print(terminal_plain_text(text) + "\n");
    std::string answer;
    if (!ask_line("Accept? [y/N] ", answer)) return false;
    const std::string word = lower_word(answer);
    return word == "y" || word == "yes";
}

bool TerminalFrontend::temp_mode_dialog(const std::string& question, const std::string& title) {
    if (!title.empty()) print(title + "\n");
    std::string answer;
    if (!ask_line(question + " [y/N] ", answer)) return false;
    const std::string word = lower_word(answer);
    return word == "y" || word == "yes";
}

bool TerminalFrontend::wait_for_install(std::string& destination) {
    std::string answer;
    const std::string question = "Destination folder: " + destination +
                                 "\nPress Enter to install, or type another folder (end of input cancels): ";
    if (!ask_line(question, answer)) return false;
    while (!answer.empty() && answer.back() == ' ') answer.pop_back();
    if (!answer.empty()) destination = answer;
    return true;
}

void TerminalFrontend::show_error_box(const std::string& text) { show_line(text, false); }

std::string terminal_plain_text(const std::string& html) {
    std::string out;
    bool in_tag = false;
    std::string tag;
    for (size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (in_tag) {
            if (c == '>') {
                in_tag = false;
                std::string name;
                for (char t : tag) {
                    if (t == ' ') break;
                    name += static_cast<char>(t >= 'A' && t <= 'Z' ? t + 32 : t);
                }
                if (name == "br" || name == "p" || name == "/p" || name == "/ul" || name == "div" || name == "/div")
                    out += '\n';
                else if (name == "li")
                    out += "\n  * ";
            } else {
                tag += c;
            }
            continue;
        }
        if (c == '<') {
            in_tag = true;
            tag.clear();
            continue;
        }
        if (c == '&') {
            static const struct {
                const char* entity;
                char value;
            } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
            bool done = false;
            for (const auto& e : kEntities) {
                const std::string entity(e.entity);
                if (html.compare(i, entity.size(), entity) == 0) {
                    out += e.value;
                    i += entity.size() - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        if (c == '\r') continue;
        out += c;
    }
    // Collapse the blank runs that markup leaves.
    std::string tidy;
    int newlines = 0;
    for (char c : out) {
        if (c == '\n') {
            if (++newlines > 2) continue;
        } else {
            newlines = 0;
        }
        tidy += c;
    }
    const size_t first = tidy.find_first_not_of(" \n");
    const size_t last = tidy.find_last_not_of(" \n");
    return first == std::string::npos ? std::string() : tidy.substr(first, last - first + 1);
}

ShellFrontend& create_frontend() {
    static TerminalFrontend frontend(run_state());
    return frontend;
}

}  // namespace zup
