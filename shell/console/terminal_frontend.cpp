#include "shell/console/terminal_frontend.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "html/html_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/file_time.h"
#include "support/path.h"

namespace zup {

namespace {

// Columns a UTF-8 text takes (continuation bytes take none).
size_t columns(const std::string& text) {
    // Counts the bytes that start a character, so "é" (C3 A9) is one column although it is two
    // bytes. Each character counts as one column, whatever its width on the screen.
    size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first bytes of text that take at most width columns.
std::string first_columns(const std::string& text, size_t width) {
    // The count moves only on a byte that starts a character, and the loop stops at the start of
    // the first one too many. With width 2, "aéb" stops at 'b' and returns "aé" with both bytes of
    // the é, so a character is not split.
    size_t n = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == width) break;
    }
    return text.substr(0, i);
}

// The last bytes of text that take at most width columns, "..." in front when cut.
std::string last_columns(const std::string& text, size_t width) {
    // Text that fits is returned whole. Otherwise three columns go to the dots: width 8 turns
    // "folder/file.txt" into "...e.txt". Below 4 columns there is no room for dots and a
    // character, so the result is empty.
    if (columns(text) <= width) return text;
    if (width < 4) return std::string();
    size_t keep = width - 3, i = text.size();
    while (i > 0 && keep > 0) {
        // Walks back from the end and counts a column only at a byte that starts a character, so
        // the kept part begins at a whole character.
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) --keep;
    }
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return "..." + text.substr(i);
}

// Names as this system writes them: '/' between folders.
std::string shown_name(std::string name) {
    // For display only: written_ keeps the name as it was given, because count_written looks it up
    // on disk.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A table text with its %s filled in order.
std::string fill(int id, std::initializer_list<std::string> values) {
    // The values are appended without being scanned again, so a "%s" inside a file name stays as
    // it is. A placeholder without a value disappears, and surplus values are ignored.
    const std::string text = load_text(id);
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next != values.end()) out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Thousands separated by commas: a comma goes in front of a digit when the number of digits left
// is a multiple of three. 1234567 has 6 left at the second digit and 3 at the fifth, which gives
// 1,234,567.
std::string grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string size_text(int64_t size) { return grouped(static_cast<uint64_t>(size)) + " " + load_text(kTextBytes); }

std::string time_text(const ArchiveTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute);
    return buffer;
}

// The answer without surrounding blanks.
std::string trimmed(const std::string& answer) {
    // An answer of blanks only has no first character to cut from and becomes empty, which the
    // callers treat like a bare Enter.
    const size_t first = answer.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return answer.substr(first, answer.find_last_not_of(" \t") - first + 1);
}

// ASCII letters only: the bytes of other UTF-8 characters stay as they are and the length does not
// change, so a position found in the lowered text is valid in the original as well.
std::string lower(std::string word) {
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return word;
}

// Columns of the question's last line: where the answer starts.
std::string last_line(const std::string& text) {
    const size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The absolute form of a folder, "." and ".." taken as the shell's cd takes them.
std::string absolute(const std::string& path, const std::string& base) {
    // Works on the text alone, so the folder need not exist and links are not followed. An empty
    // path gives the base.
    const std::string full = !path.empty() && path[0] == '/' ? path : base + "/" + path;
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= full.size()) {
        size_t slash = full.find('/', pos);
        if (slash == std::string::npos) slash = full.size();
        const std::string part = full.substr(pos, slash - pos);
        if (part == "..") {
            // A ".." above the root is ignored. With base "/home/u", the path "../x//y/." drops
            // "u", skips the empty part and the ".", and gives "/home/x/y".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? std::string("/") : out;
}

// Hours appear only from 3600 seconds on: 65 gives "1:05" and 3725 gives "1:02:05".
std::string duration_text(uint64_t seconds) {
    char buffer[32];
    if (seconds >= 3600)
        std::snprintf(buffer, sizeof(buffer), "%u:%02u:%02u", unsigned(seconds / 3600), unsigned(seconds / 60 % 60),
                      unsigned(seconds % 60));
    else
        std::snprintf(buffer, sizeof(buffer), "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return buffer;
}

}  // namespace

// The unit is the largest one that leaves a whole number below 1024, with TB as the last. Below
// ten units one decimal is shown, from there on whole units.
std::string short_size(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " " + load_text(kTextBytes);
    // Integer arithmetic only: the floating-point printf would grow the stub.
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    int unit = 0;
    uint64_t scale = 1024;
    while (bytes / scale >= 1024 && unit < 3) {
        scale *= 1024;
        ++unit;
    }
    // Adding half the scale rounds to the nearest tenth in integers. 1536 bytes give (15360 + 512)
    // / 1024 = 15, shown as "1.5 KB"; 20480 bytes give 200 tenths, so the last line shows "20 KB".
    const uint64_t tenths = (bytes * 10 + scale / 2) / scale;
    if (tenths < 100) return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
    return std::to_string((bytes + scale / 2) / scale) + " " + units[unit];
}

std::string terminal_text(const std::string& text) {
    std::string out;
    if (!looks_like_html(text)) {
        // As written; "<br>" is how the script joins several Text lines.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '<' && i + 3 < text.size() && compare_nocase(text.substr(i, 4), "<br>") == 0) {
                out += '\n';
                i += 3;
            } else if (text[i] != '\r') {
                out += text[i];
            }
        }
        return out;
    }
    // HTML: the source's line breaks are spaces; paragraphs, breaks and list items make lines.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            const size_t end = text.find('>', i);
            if (end == std::string::npos) break;
            std::string tag = lower(text.substr(i + 1, end - i - 1));
            const size_t space = tag.find_first_of(" \t\r\n/", 1);
            const bool closing = !tag.empty() && tag[0] == '/';
            std::string name = closing ? tag.substr(1) : tag.substr(0, space);
            if (!name.empty() && name.back() == '/') name.pop_back();
            if (!closing && (name == "style" || name == "script" || name == "head" || name == "title")) {
                const size_t close = lower(text).find("</" + name, end);
                i = close == std::string::npos ? text.size() : text.find('>', close);
                if (i == std::string::npos) i = text.size();
                continue;
            }
            while (!out.empty() && out.back() == ' ' && (name == "br" || name == "p" || name == "li" || name == "div"))
                out.pop_back();
            if (name == "br") {
                out += '\n';
            } else if (name == "p" || name == "div" || name == "ul" || name == "ol" ||
                       (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
                if (closing || !out.empty()) {
                    if (!out.empty() && out.back() != '\n') out += '\n';
                    if (out.size() >= 1 && (out.size() < 2 || out[out.size() - 2] != '\n')) out += '\n';
                }
            } else if (name == "li" && !closing) {
                if (!out.empty() && out.back() != '\n') out += '\n';
                out += "  * ";
            } else if (name == "li") {
                if (!out.empty() && out.back() != '\n') out += '\n';
            }
            i = end;
        } else if (const size_t taken = c == '&' ? decode_entity(text, i, out) : 0) {
            i += taken - 1;
        } else if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
            out += c;
        }
    }
    // No blank lines at the end, none doubled twice.
    std::string tidy;
    for (const char c : out) {
        if (c == '\n' && tidy.size() >= 2 && tidy[tidy.size() - 1] == '\n' && tidy[tidy.size() - 2] == '\n') continue;
        tidy += c;
    }
    while (!tidy.empty() && (tidy.back() == '\n' || tidy.back() == ' ')) tidy.pop_back();
    return tidy;
}

// Expands what a shell would have expanded, because a typed answer passes through none: a leading
// "~" and "$NAME" or "${NAME}". On false, missing holds the name of the variable that is unset or
// empty, and path is only partly built. Blanks alone succeed with an empty path, which each caller
// has to handle. One pair of surrounding quotes is removed, and the text inside is still expanded,
// even in single quotes.
bool expand_typed_path(const std::string& typed, std::string& path, std::string& missing) {
    std::string text = trimmed(typed);
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
        text = text.substr(1, text.size() - 2);
    path.clear();
    size_t i = 0;
    // Only "~" alone or before a '/' means the home folder, so "~name" stays as typed. With
    // HOME=/home/u, "~/apps" becomes "/home/u/apps".
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
        const std::string home = platform::get_environment("HOME");
        if (home.empty()) {
            missing = "HOME";
            return false;
        }
        path = home;
        i = 1;
    }
    for (; i < text.size(); ++i) {
        // A '$' at the very end names nothing and is kept. Values are appended without being
        // scanned again, so a '$' inside a variable's value is not expanded.
        if (text[i] != '$' || i + 1 >= text.size()) {
            path += text[i];
            continue;
        }
        size_t start = i + 1, end;
        if (text[start] == '{') {
            end = text.find('}', start);
            // Without a closing brace the '$' is ordinary and the rest follows character by
            // character.
            if (end == std::string::npos) {
                path += text[i];
                continue;
            }
            const std::string name = text.substr(start + 1, end - start - 1);
            const std::string value = platform::get_environment(name);
            if (value.empty()) {
                missing = name;
                return false;
            }
            path += value;
            i = end;
            continue;
        }
        // A name is made of letters, digits and '_', with no digit in front, so "$1" finds end ==
        // start and stays as typed.
        end = start;
        while (end < text.size() && (text[end] == '_' || (text[end] >= 'A' && text[end] <= 'Z') ||
                                     (text[end] >= 'a' && text[end] <= 'z') ||
                                     (end > start && text[end] >= '0' && text[end] <= '9')))
            ++end;
        if (end == start) {
            path += text[i];
            continue;
        }
        const std::string name = text.substr(start, end - start);
        const std::string value = platform::get_environment(name);
        // An empty variable counts as unset: dropping it silently would turn "$BASE/app" into
        // "/app", a different folder.
        if (value.empty()) {
            missing = name;
            return false;
        }
        path += value;
        // One short of the end, because the loop's own step moves to the character after the name.
        i = end - 1;
    }
    return true;
}

// The two streams can be redirected separately, so each has its own colour flag. colour_out_ is
// computed from tty_out_, so the class must declare tty_out_ first. start_folder_ is taken at
// construction because typed relative paths are resolved against it later, when the current folder
// may be the destination.
TerminalFrontend::TerminalFrontend(RunState& state)
    : ShellFrontend(state),
      tty_out_(platform::stdout_is_terminal()),
      colour_out_(tty_out_ && platform::colour_allowed()),
      colour_err_(platform::stderr_is_terminal() && platform::colour_allowed()),
      start_folder_(platform::current_directory()) {
    // Ctrl-C asks the run to stop at its next check, so that half-written output is removed, and
    // answers a pending question with Cancel.
    platform::catch_interrupt();
}

// Writes the text as given, without adding a line end. The progress line has to go first, or the
// text would be written behind it.
void TerminalFrontend::print(const std::string& text) {
    clear_progress();
    // Every text of the archive and its script comes through here: none may command the terminal.
    platform::write_stdout(visible_text(text));
}

// The waiting file line is settled first, so that an error about a file comes after the line
// naming it. The colour codes are put around the text after visible_text has run, since that step
// is there to keep such codes from reaching the terminal. bold_only gives plain bold instead of
// bold red.
void TerminalFrontend::print_error(const std::string& text, bool bold_only) {
    clear_progress();
    flush_file();
    const std::string line = visible_text(text);
    if (colour_err_)
        platform::write_stderr((bold_only ? "\033[1m" : "\033[1;31m") + line + "\033[0m\n");
    else
        platform::write_stderr(line + "\n");
}

void TerminalFrontend::clear_progress() {
    // Goes back to the start of the row and erases to its end. One row is enough because
    // draw_progress cuts its line to the terminal's width. With no bar shown nothing is written,
    // so redirected output stays free of these codes.
    if (!progress_shown_) return;
    platform::write_stdout("\r\033[K");
    progress_shown_ = false;
}

// Called before most output, but it prints once. While neither a title nor a text is known it
// returns without setting heading_shown_, so a later call can still print them.
void TerminalFrontend::show_heading() {
    if (heading_shown_ || (!has_title_ && pending_text_.empty())) return;
    heading_shown_ = true;
    // A hidden run shows no start dialog, so neither its caption nor its text.
    if (state_.silent_mode == 1) return;
    const std::string title = has_title_ ? title_ : load_text(kTextTermCaption);
    if (!title.empty()) {
        if (colour_out_)
            platform::write_stdout("\033[1m" + visible_text(title) + "\033[0m\n");
        else
            print(title + "\n");
        // The underline is measured in columns, not bytes, so it matches a title with accented
        // letters.
        print(std::string(columns(title), '=') + "\n\n");
    }
    if (!pending_text_.empty()) {
        std::string text = wrap_text(terminal_text(pending_text_), platform::terminal_width() - 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) print(text + "\n\n");
        pending_text_.clear();
    }
}

std::string TerminalFrontend::introduction() {
    // It tells how to answer the destination question: none comes with --target.
    return state_.target.empty() && !state_.temp_mode ? load_text(kTextTermIntro) : std::string();
}

void TerminalFrontend::show_text(const std::string& html) {
    pending_text_ = html;
    // Once the heading is out (messages came first), the text follows at once.
    if (heading_shown_) {
        // Lets show_heading run once more for the new text. Clearing has_title_ keeps the caption
        // from being printed a second time; the table's caption stands in its place unless it is
        // empty.
        heading_shown_ = false;
        has_title_ = false;
        show_heading();
    }
}

// An empty title counts as set: show_heading then prints no caption at all, instead of falling
// back to the one from the table.
void TerminalFrontend::set_title(const std::string& title) {
    title_ = title;
    has_title_ = true;
}

// Errors are printed before the quiet test, so -q does not hide them. Other lines settle the
// waiting file line first, to keep the order of events.
void TerminalFrontend::show_line(const std::string& text, bool error) {
    show_heading();
    if (error) {
        print_error(text);
        return;
    }
    // -q: only errors and the closing line; a check before the installation names no files.
    if (state_.quiet || (state_.testing && state_.check_first)) return;
    flush_file();
    print(text + "\n");
}

// The start of a new file settles the one before it, so that file's line is released first. A
// skipped file is reported at once and does not enter written_; the log gets its line even when
// the screen does not.
void TerminalFrontend::show_file(const std::string& name, bool skipping) {
    flush_file();
    current_file_ = shown_name(name);
    if (skipping) {
        if (!state_.quiet && (state_.verbose || !tty_out_)) print(format_text(kTextSkipping, current_file_) + "\n");
        log_line(format_text(kTextSkipping, current_file_));
        return;
    }
    // Recorded before the file is known to be written: overwrite_answered removes or renames this
    // entry, and count_written later checks it on disk.
    written_.push_back(name);
    file_pending_ = true;
}

void TerminalFrontend::flush_file() {
    if (!file_pending_) return;
    // Cleared before show_line, which calls flush_file itself; otherwise the two would call each
    // other without end.
    file_pending_ = false;
    const std::string line = format_text(kTextExtracting, current_file_);
    log_line(line);
    // On a terminal without verbose output the progress line already carries the name, so the line
    // goes to the log alone.
    if (state_.verbose || !tty_out_) show_line(line, false);
}

// Corrects what show_file recorded for the same file, so it must come after that call and before
// the next file: the last entry of written_ is taken to be the one asked about.
void TerminalFrontend::overwrite_answered(const std::string& name, OverwriteAnswer answer) {
    if (answer == OverwriteAnswer::cancel) {
        if (!written_.empty()) written_.pop_back();
        file_pending_ = false;
        return;
    }
    if (answer == OverwriteAnswer::skip) {
        ++skipped_;
        if (!written_.empty()) written_.pop_back();
        file_pending_ = false;
        const std::string line = format_text(kTextSkipping, shown_name(name));
        log_line(line);
        if (!state_.quiet && (state_.verbose || !tty_out_)) print(line + "\n");
        return;
    }
    ++replaced_;
    if (answer == OverwriteAnswer::rename) {
        // The entry takes the new name, so count_written looks for the file under the name it was
        // written to, and the "Extracting" line shows that name too.
        if (!written_.empty()) written_.back() = name;
        current_file_ = shown_name(name);
        file_pending_ = true;
    }
}

void TerminalFrontend::quiet_refused(const std::string& what) {
    print_error(fill(kTextTermNeedsAnswer, {shown_name(what)}));
}

void TerminalFrontend::pump_one_message() {
    if (platform::take_interrupt()) cancel_run();
}

// The bar counts the whole set (show_set_progress), not the volume file.
void TerminalFrontend::show_progress(uint64_t, uint64_t) { pump_one_message(); }

void TerminalFrontend::show_set_progress(uint64_t total, uint64_t done) {
    total_ = total;
    done_ = std::min(done, total);
    if (!tty_out_ || state_.quiet) return;
    draw_progress(false);
}

// Draws the whole line again over the old one. force skips the time limit, so that
// install_finished can show the full bar even right after the last drawing.
void TerminalFrontend::draw_progress(bool force) {
    const uint32_t now = platform::tick_count();
    if (!timing_) {
        // The speed counts from here: a question answered meanwhile is no part of it.
        timing_ = true;
        started_ = now;
        // The speed is measured from this point, not from the start of the data. timing_ is
        // cleared by each question and by the start of a new pass, so the next drawing takes a
        // fresh pair of values.
        started_done_ = done_;
    }
    // An empty total counts as finished, which also avoids a division by zero. Rounding down keeps
    // 100% back until done_ reaches total_.
    const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    // At most ten times a second, and whenever the percentage moves.
    if (!force && progress_shown_ && percent == last_percent_ && now - drawn_ < 100) return;
    // In verbose mode this prints the file's line above the bar; it must come before the bar is
    // drawn, because printing erases the bar.
    flush_file();
    last_percent_ = percent;
    drawn_ = now;
    // One column stays free: a line that wrapped onto a second row could not be overwritten by
    // going back to the start of the row.
    const size_t width = static_cast<size_t>(std::max(20, platform::terminal_width()) - 1);
    const size_t bar_width = width >= 100 ? 30 : 20;
    // Rounded down: 37% of a 20-column bar gives 7 '#' and 13 '.'.
    const size_t filled = static_cast<size_t>(percent) * bar_width / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(bar_width - filled, '.') + "] ";
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%3d%%", percent);
    line += buffer;
    line += "  " + short_size(done_) + " / " + short_size(total_);
    const uint64_t elapsed = now - started_;
    // Under half a second, or without progress, a rate would mean little. 3,000,000 bytes in 1500
    // ms give 2,000,000 a second, and 10,000,000 bytes left then show as "0:05 left".
    if (elapsed >= 500 && done_ > started_done_) {
        const uint64_t rate = (done_ - started_done_) * 1000 / elapsed;
        line += "  " + short_size(rate) + "/s";
        if (done_ < total_ && rate > 0) line += "  " + duration_text((total_ - done_) / rate) + " left";
    }
    const std::string name = visible_text(current_file_);
    // The name is added only when at least 8 columns are left after the two spaces. With width 79
    // and 60 columns used it gets 17, and last_columns keeps its end.
    if (columns(line) + 2 + 8 <= width && !name.empty()) line += "  " + last_columns(name, width - columns(line) - 2);
    line = first_columns(line, width);
    std::string out = "\r";
    if (colour_out_) {
        // The bar's filled part in green.
        const size_t open = line.find('#');
        // The colour codes go in after the line was cut, since they take no columns but would have
        // been counted. The closing code is inserted first, so that open still points at the first
        // '#'.
        if (open != std::string::npos) {
            line.insert(open + filled, "\033[0m");
            line.insert(open, "\033[32m");
        }
    }
    // Erasing to the end of the row removes what is left of a longer line drawn before. print
    // cannot be used here, as it would filter out these codes; the name has been through
    // visible_text already.
    out += line + "\033[K";
    platform::write_stdout(out);
    progress_shown_ = true;
}

// The common path of the questions: what is pending comes out first, then the question, then the
// read. initial is offered for editing only when both input and output are terminals and echo is
// on. With echo off an answer from a pipe shows as a bare line end, so a password does not appear
// in the output.
bool TerminalFrontend::ask_line(const std::string& question, std::string& answer, bool echo,
                                const std::string& initial) {
    show_heading();
    flush_file();
    print(question);
    const bool editing = echo && platform::stdin_is_terminal() && tty_out_;
    const bool got = platform::read_stdin_line(answer, echo, editing ? initial : std::string());
    // Makes the next drawing restart the speed measurement, so the time spent waiting for the
    // answer is not counted.
    timing_ = false;
    // Answers from a file or a pipe are not echoed by a terminal: the output shows them.
    if (got && !platform::stdin_is_terminal()) print((echo ? answer : std::string()) + "\n");
    // Either Ctrl-C or the end of the input. Callers must treat false as Cancel or No and leave
    // their loops: asking again on a closed input would repeat forever.
    if (!got) {
        if (!platform::stdin_is_terminal() || !editing) print("\n");
        if (platform::take_interrupt()) cancel_run();
    }
    (void)last_line;
    return got;
}

// Whatever is not a Yes is a No, including a bare Enter and the end of the input.
bool TerminalFrontend::ask_yes_no(const std::string& question) {
    std::string answer;
    if (!ask_line(question + " " + load_text(kTextTermYesNo), answer)) return false;
    const std::string word = lower(trimmed(answer));
    // The letter a translation shows for Yes ("[j/N]") counts too.
    const std::string hint = load_text(kTextTermYesNo);
    // The letter is the single byte after the '[', so "[j/N]" gives "j". A hint of another form
    // falls back to "y"; "y" and "yes" count in every language.
    const std::string letter = hint.size() > 1 && hint[0] == '[' ? lower(hint.substr(1, 1)) : std::string("y");
    return word == "y" || word == "yes" || word == letter;
}

// An empty or unknown answer asks again, so Enter alone neither repeats the write nor cancels. The
// end of the input cancels.
bool TerminalFrontend::write_retry_dialog(const std::string& message) {
    print_error(load_text(kTextError) + ": " + message);
    for (;;) {
        std::string answer;
        if (!ask_line(load_text(kTextTermWriteRetry), answer)) return false;
        const std::string word = lower(trimmed(answer));
        if (word == "r" || word == "retry") return true;
        if (word == "c" || word == "cancel") return false;
    }
}

// False means that the input ended or the tries are used up. The count is shared with
// retry_password and is not reset between calls, so the limit covers the whole run and not each
// file.
bool TerminalFrontend::password_dialog(const std::string& file_name, std::string& password) {
    // An empty answer is no password: asked again (it counts as a try), never taken for Cancel.
    for (;;) {
        std::string answer;
        // The first question names the file; later ones show the number of the try instead.
        const std::string question = password_tries_ == 0
                                         ? fill(kTextTermPassword, {shown_name(file_name)})
                                         : fill(kTextTermPasswordAgain, {std::to_string(password_tries_ + 1)});
        if (!ask_line(question, answer, false)) return false;
        if (!answer.empty()) {
            password.swap(answer);
            return true;
        }
        if (!retry_password(file_name)) return false;
    }
}

// Counts a failed try and clears the stored password. True allows another try; the third failure
// stops the run.
bool TerminalFrontend::retry_password(const std::string&) {
    ++password_tries_;
    wipe_password(state_);
    print_error(load_text(kTextTermWrongPassword));
    if (password_tries_ < 3) return true;
    // Set together with the cancellation so that run_ended does not report it as the user's own
    // cancel.
    state_.password_failed = true;
    cancel_run();
    return false;
}

// Shows both files side by side and returns one of the kReplace values. Only the lookup on disk
// tells about the existing file; when it finds nothing the "?" marks stay.
int TerminalFrontend::replace_dialog(const ExistingFileInfo& info) {
    // The file's line waits for the answer: "Extracting" or "Skipping".
    const bool was_pending = file_pending_;
    // ask_line calls flush_file, which would announce "Extracting" before the user has decided.
    file_pending_ = false;
    std::string existing_size = "?", existing_time = "?";
    platform::DirEntry found;
    const platform::FindHandle search = platform::find_first(info.name, {}, found);
    if (search != platform::kInvalidFind) {
        platform::find_close(search);
        ArchiveTime modified;
        archive_time_from_filetime(found.modification, modified);
        existing_size = (found.attributes & kAttributeDirectory) == 0 ? size_text(static_cast<int64_t>(found.size))
                                                                       : std::string("-");
        existing_time = time_text(modified);
    }
    ArchiveTime new_time;
    archive_time_from_dos(info.new_dos_time, new_time);
    const std::string question = fill(kTextTermReplace, {shown_name(info.name), existing_size, existing_time,
                                                         size_text(info.new_size), time_text(new_time)});
    print(wrap_text(question, platform::terminal_width() - 1) + "\n");
    for (;;) {
        std::string answer;
        if (!ask_line(load_text(kTextTermReplacePrompt), answer)) return kReplaceCancel;
        const std::string word = trimmed(answer);
        // Both forms are needed: word tells "n" (No) from "N" (None), while low accepts the full
        // words in any case. A bare Enter is No.
        const std::string low = lower(word);
        // One letter as unzip takes it (N is None, n is No), or the word in any case.
        int choice = -1;
        if (word.empty() || word == "n" || low == "no") choice = kReplaceNo;
        else if (low == "y" || low == "yes") choice = kReplaceYes;
        else if (word == "A" || word == "a" || low == "all") choice = kReplaceYesAll;
        else if (word == "N" || low == "none" || low == "never") choice = kReplaceNoAll;
        else if (low == "r" || low == "rename") choice = kReplaceRename;
        else if (low == "c" || low == "cancel") choice = kReplaceCancel;
        if (choice >= 0) {
            // Rename names the file after the new name is known.
            file_pending_ = was_pending && choice != kReplaceCancel && choice != kReplaceRename;
            return choice;
        }
        // Only the short prompt comes again after this hint; the comparison of the two files is
        // not repeated.
        print_error(load_text(kTextTermReplaceHint));
    }
}

// The present name is offered for editing. An empty answer returns false like the end of the
// input, and name is left unchanged.
bool TerminalFrontend::rename_dialog(std::string& name) {
    std::string answer;
    if (!ask_line(fill(kTextTermRename, {shown_name(name)}), answer, true, name)) return false;
    answer = trimmed(answer);
    if (answer.empty()) return false;
    name = answer;
    return true;
}

// name comes in as the volume wanted and goes out as an absolute path. Getting back the very path
// returned last time means it could not be used; any other name is a new volume and becomes the
// expected one.
bool TerminalFrontend::next_volume_dialog(std::string& name) {
    // Asked again for a name that did not open: the expected one stays in view.
    if (!last_volume_answer_.empty() && name == last_volume_answer_) {
        print_error(format_text(kTextCannotOpen, shown_name(name)));
    } else {
        expected_volume_ = name;
    }
    print(fill(kTextTermNextVolume, {shown_name(expected_volume_)}) + "\n");
    for (;;) {
        std::string answer;
        if (!ask_line(fill(kTextTermVolumePath, {shown_name(expected_volume_)}), answer)) return false;
        std::string typed, missing;
        // On an unset variable the user is asked again, and name has not been touched yet.
        if (!expand_typed_path(answer, typed, missing)) {
            print_error(fill(kTextTermNotSet, {"$" + missing}));
            continue;
        }
        // Enter tries the shown name again (the volume may have been put there meanwhile). A
        // typed name is taken from where the run started, not from the destination.
        if (typed.empty()) typed = expected_volume_;
        typed = absolute(typed, start_folder_);
        const uint32_t attributes = platform::get_attributes(typed, {});
        // 0xFFFFFFFF means that there is no such file. It has to be ruled out before the folder
        // bit is tested, because a value with all bits set contains that bit too.
        if (attributes != 0xFFFFFFFF && (attributes & kAttributeDirectory) != 0) {
            // A folder: the volume's own name in it.
            const std::string inside = typed + (typed.back() == '/' ? "" : "/") +
                                       expected_volume_.substr(name_part(expected_volume_));
            // With "disk/part2.zip" expected and "/mnt/cd" typed, this looks for
            // "/mnt/cd/part2.zip". A folder without the volume is reported and the question comes
            // again.
            if (platform::get_attributes(inside, {}) == 0xFFFFFFFF) {
                print_error(fill(kTextTermVolumeIsFolder, {typed}));
                continue;
            }
            typed = inside;
        } else if (attributes == 0xFFFFFFFF) {
            print_error(fill(kTextTermVolumeWrong, {typed, platform::last_error_text()}));
            continue;
        }
        name = typed;
        // Remembered so that the next call can tell a failed answer from a request for another
        // volume.
        last_volume_answer_ = typed;
        return true;
    }
}

// True only for an explicit Yes at the end. The end of the input, at a page break or at the
// question, counts as a refusal.
bool TerminalFrontend::license_dialog(const std::string& caption, const std::string& text) {
    show_heading();
    const std::string title = caption.empty() ? load_text(kTextTermLicense) : caption;
    print(title + "\n" + std::string(columns(title), '-') + "\n");
    const std::string body = wrap_text(terminal_text(text), platform::terminal_width() - 1);
    // On a terminal the text comes a screen at a time.
    const bool paged = tty_out_ && platform::stdin_is_terminal();
    // Two rows are kept back from the page, and a very low terminal still gets five lines at a
    // time.
    const int page = std::max(5, platform::terminal_height() - 2);
    int lines = 0;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        print(body.substr(pos, end - pos) + "\n");
        pos = end + 1;
        // No pause after the last line: the acceptance question follows there anyway.
        if (paged && ++lines == page && pos < body.size()) {
            lines = 0;
            std::string answer;
            if (!ask_line(load_text(kTextTermMore), answer)) return false;
            // Leaves out the rest of the text, not the question: the licence must still be
            // accepted.
            if (lower(trimmed(answer)) == "q") break;
        }
    }
    print("\n");
    return ask_yes_no(load_text(kTextTermAccept));
}

bool TerminalFrontend::temp_mode_dialog(const std::string& question, const std::string& title) {
    show_heading();
    // The title is left out when the heading already shows the same one.
    if (!title.empty() && !(has_title_ && title == title_)) print(title + "\n");
    return ask_yes_no(question);
}

// destination comes in as the suggestion and is changed only once a usable folder is known. False
// means that no answer came.
bool TerminalFrontend::wait_for_install(std::string& destination) {
    // TempMode's folder is the run's own: shown, not asked.
    if (state_.temp_mode) {
        show_heading();
        return true;
    }
    for (;;) {
        std::string answer;
        if (!ask_line(fill(kTextTermDestination, {destination}), answer)) return false;
        std::string path, missing;
        if (trimmed(answer).empty()) {
            // The suggestion is taken as it stands, without expansion, so a '$' in it is part of
            // the folder's name. It is still made absolute and checked like a typed one.
            path = destination;
        } else if (!expand_typed_path(answer, path, missing)) {
            print_error(fill(kTextTermNotSet, {"$" + missing}));
            continue;
        }
        // Reached with an empty suggestion, or when the answer was just a pair of quotes: there is
        // nothing to install into, so the question is repeated.
        if (path.empty()) continue;
        const std::string full = absolute(path, start_folder_);
        std::string reason;
        if (!platform::folder_usable(full, reason)) {
            print_error(fill(kTextTermCannotUse, {full, reason}));
            continue;
        }
        destination = full;
        return true;
    }
}

// Announces the folder once, whether the check or the installation comes first. It also sets
// install_folder_, which tells run_ended that the run got this far.
void TerminalFrontend::show_folder(const std::string& destination) {
    show_heading();
    if (folder_shown_) return;
    folder_shown_ = true;
    install_folder_ = absolute(destination, start_folder_);
    if (!state_.quiet)
        print(fill(state_.temp_mode ? kTextTermTempFolder : kTextTermInstallingInto, {install_folder_}) + "\n");
}

void TerminalFrontend::install_starting(const std::string& destination) {
    show_folder(destination);
    timing_ = false;
}

void TerminalFrontend::archive_check(const std::string& destination, bool starting) {
    if (starting) {
        show_folder(destination);
        if (!state_.quiet && tty_out_) print(load_text(kTextTermChecking) + "\n");
    } else {
        clear_progress();
    }
    timing_ = false;
    current_file_.clear();
}

void TerminalFrontend::install_finished(bool complete) {
    flush_file();
    // A message may have erased the bar just before the end; on a complete run it is then drawn
    // once more at 100%. After a failure the bar stays at the point it reached, and the line end
    // moves below it.
    if (progress_shown_ || (complete && tty_out_ && !state_.quiet && timing_)) {
        if (complete) {
            done_ = total_;
            draw_progress(true);
        }
        platform::write_stdout("\n");
        progress_shown_ = false;
    }
    count_written();
}

// Counts what is found on disk, not what was attempted, so a file removed after a failure is not
// reported as installed. Folders are left out. counted_ guards against the second call from
// run_ended.
void TerminalFrontend::count_written() {
    if (counted_) return;
    counted_ = true;
    for (const std::string& name : written_) {
        platform::DirEntry found;
        const platform::FindHandle search = platform::find_first(name, {}, found);
        if (search == platform::kInvalidFind) continue;
        platform::find_close(search);
        if ((found.attributes & kAttributeDirectory) != 0) continue;
        ++file_count_;
        byte_count_ += found.size;
    }
}

// Chooses the closing line in a fixed order: cancelled, then installed, then failed. It is printed
// under -q as well.
void TerminalFrontend::run_ended(int exit_code) {
    flush_file();
    if (progress_shown_) {
        platform::write_stdout("\n");
        progress_shown_ = false;
    }
    // Without a folder announced nothing was installed, so the count stays at zero.
    if (!install_folder_.empty()) count_written();
    const std::string folder = install_folder_;
    const uint64_t files = file_count_;
    std::string line;
    bool good = false;
    // A password refused three times also cancels the run, and is excluded here so that it reads
    // as a failure.
    if (!state_.password_failed && (exit_code == kExitUserBreak || state_.run_status == RunStatus::cancelled)) {
        line = files == 0   ? load_text(kTextTermNothingInstalled)
               : files == 1 ? fill(kTextTermCancelledOne, {folder})
                            : fill(kTextTermCancelledSome, {grouped(files), folder});
    } else if (exit_code == kExitSuccess || (exit_code == kExitWarning && files > 0 && state_.error_count == 0)) {
        // A warning still counts as installed when files were written and no error was counted.
        good = true;
        line = files == 1 ? fill(kTextTermInstalledOne, {short_size(byte_count_), folder})
                          : fill(kTextTermInstalled, {grouped(files), short_size(byte_count_), folder});
        if (replaced_ > 0 || skipped_ > 0)
            line += fill(kTextTermReplacedSkipped, {std::to_string(replaced_), std::to_string(skipped_)});
    } else {
        line = files == 0   ? load_text(kTextTermErrors)
               : files == 1 ? fill(kTextTermFailedOne, {folder})
                            : fill(kTextTermFailedSome, {grouped(files), folder});
    }
    log_line(line);
    // Success goes to standard output and the other endings to standard error, so a calling script
    // can separate them.
    if (good) {
        if (colour_out_)
            platform::write_stdout("\033[1m" + visible_text(line) + "\033[0m\n");
        else
            print(line + "\n");
    } else {
        print_error(line, true);
    }
}

bool TerminalFrontend::waits_for_setup() {
    // A program that shares the terminal would write after the shell's prompt came back.
    return platform::stdout_is_terminal() || platform::stderr_is_terminal();
}

void TerminalFrontend::show_error_box(const std::string& text) {
    show_heading();
    // The summaries that speak of a window and of Windows, in the terminal's words.
    std::string shown = text;
    // Only the finished text arrives here, so the message is recognised by comparing it with the
    // same entry of the table.
    if (text == load_text(kTextErrorsEncountered)) shown = load_text(kTextTermErrorsAbove);
    if (text == load_text(kTextCannotCreateFiles)) shown = load_text(kTextTermCannotCreateFiles);
    print_error(load_text(kTextError) + ": " + shown, true);
}

// Each line of the text is wrapped by itself, and its own line breaks are kept. Trailing spaces
// are dropped, no line end is added after the last line, and widths below 20 are raised to 20.
std::string wrap_text(const std::string& text, int width) {
    if (width < 20) width = 20;
    std::string out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Break the line at the last space that keeps it within the width; a word longer than
        // the width is cut.
        while (columns(line) > static_cast<size_t>(width)) {
            size_t cut = std::string::npos, count = 0;
            for (size_t i = 0; i < line.size(); ++i) {
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++count;
                // One column more than the width is looked at, because a space there can still be
                // the break: with width 20, a word of 20 columns followed by a space fills the
                // line exactly.
                if (count > static_cast<size_t>(width) + 1) break;
                if (line[i] == ' ') cut = i;
            }
            // There is no space to break at, or just one at the very start, which would give an
            // empty line. Cutting at the full width removes at least 20 columns each time, so the
            // loop comes to an end.
            if (cut == std::string::npos || cut == 0) {
                const std::string head = first_columns(line, static_cast<size_t>(width));
                out += head + "\n";
                line = line.substr(head.size());
                continue;
            }
            out += line.substr(0, cut) + "\n";
            // All spaces at the break are skipped, so a continued line starts with a word and does
            // not repeat the indent of the first.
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

// Built at the first call and kept until the process ends. That call should come before the
// current folder is changed, because the constructor records it as the base for typed paths.
ShellFrontend& create_frontend() {
    static TerminalFrontend frontend(run_state());
    return frontend;
}

}  // namespace zup
