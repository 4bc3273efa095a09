#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/secure_wipe.h"

#include "platform/posix/os_path.h"

namespace zup::platform {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void on_interrupt(int) { g_interrupted = 1; }
}  // namespace

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting for an answer ends with EINTR.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool take_interrupt() {
    const bool interrupted = g_interrupted != 0;
    g_interrupted = 0;
    return interrupted;
}

bool stdin_is_terminal() { return isatty(0) != 0; }
bool stdout_is_terminal() { return isatty(1) != 0; }
bool stderr_is_terminal() { return isatty(2) != 0; }

namespace {

void write_fd(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// One byte of input; 0 at the end of input, -1 on an interrupt or error, -2 when wait_ms passed
// without one (wait_ms < 0: wait as long as it takes).
// Keys that came before the terminal's answer to the cursor query: read first.
std::string g_typed_ahead;

int read_byte(char& c, int wait_ms = -1) {
    // A question stands on standard output before its answer is waited for.
    flush_stdout_buffer();
    if (!g_typed_ahead.empty()) {
        c = g_typed_ahead.front();
        g_typed_ahead.erase(0, 1);
        return 1;
    }
    for (;;) {
        if (wait_ms >= 0) {
            pollfd p{0, POLLIN, 0};
            const int ready = ::poll(&p, 1, wait_ms);
            if (ready == 0) return -2;
            if (ready < 0 && errno == EINTR && g_interrupted == 0) continue;
            if (ready < 0) return -1;
        }
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR && g_interrupted == 0) continue;
        if (n < 0) return -1;
        return n == 0 ? 0 : 1;
    }
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t columns_of(const std::string& text, size_t end) {
    size_t n = 0;
    for (size_t i = 0; i < end && i < text.size(); ++i)
        if (!continuation(text[i])) ++n;
    return n;
}

// The line editor of a terminal in non-canonical mode. The line starts at column start of the
// cursor's row; what wraps is followed by counting columns.
class LineEditor {
public:
    LineEditor(std::string& line, int start) : line_(line), start_(static_cast<size_t>(start)) {
        width_ = static_cast<size_t>(terminal_width());
        if (start_ >= width_) start_ %= width_;
        cursor_ = line_.size();
        shown_ = 0;
        redraw();
    }

    // false at the end of input (Ctrl-D on an empty line) or an interrupt.
    bool run() {
        for (;;) {
            char c;
            const int got = read_byte(c);
            if (got <= 0) return false;
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '\r' || c == '\n') {
                cursor_ = line_.size();
                place();
                write_stdout("\r\n");
                return true;
            }
            if (u == 0x1B) {
                escape();
            } else if (u == 0x7F || u == 0x08) {
                if (cursor_ > 0) erase(previous(cursor_), cursor_);
            } else if (u == 0x04) {
                if (line_.empty()) {
                    write_stdout("\r\n");
                    return false;
                }
                if (cursor_ < line_.size()) erase(cursor_, next(cursor_));
            } else if (u == 0x01) {
                move(0);
            } else if (u == 0x05) {
                move(line_.size());
            } else if (u == 0x02) {
                move(previous(cursor_));
            } else if (u == 0x06) {
                move(next(cursor_));
            } else if (u == 0x15) {
                erase(0, cursor_);
            } else if (u == 0x0B) {
                erase(cursor_, line_.size());
            } else if (u == 0x17) {
                size_t from = cursor_;
                while (from > 0 && line_[from - 1] == ' ') --from;
                while (from > 0 && line_[from - 1] != ' ' && line_[from - 1] != '/') --from;
                if (from == cursor_ && from > 0) --from;
                erase(from, cursor_);
            } else if (u >= 0x20) {
                // A character's further bytes come with its first: it is drawn whole.
                std::string character(1, c);
                const int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
                for (int i = 0; i < more; ++i) {
                    char next_byte;
                    if (read_byte(next_byte, 50) != 1) break;
                    if (!continuation(next_byte)) break;
                    character += next_byte;
                }
                if (u < 0x80 || (u >= 0xC0 && character.size() == size_t(more) + 1)) {
                    line_.insert(cursor_, character);
                    cursor_ += character.size();
                    redraw();
                }
            }
            // Other control keys (Tab, Ctrl-L ...) do nothing.
        }
    }

private:
    size_t previous(size_t at) const {
        if (at == 0) return 0;
        --at;
        while (at > 0 && continuation(line_[at])) --at;
        return at;
    }
    size_t next(size_t at) const {
        if (at >= line_.size()) return line_.size();
        ++at;
        while (at < line_.size() && continuation(line_[at])) ++at;
        return at;
    }

    // A key sequence: ESC [ parameters final, or ESC O final. Only the keys that move or delete
    // act; nothing of any sequence reaches the line.
    void escape() {
        char c;
        if (read_byte(c, 50) != 1) return;
        if (c != '[' && c != 'O') return;
        std::string params;
        char final = 0;
        while (read_byte(c, 50) == 1) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x40 && u <= 0x7E) {
                final = c;
                break;
            }
            params += c;
            if (params.size() > 16) return;
        }
        if (final == 'D') move(previous(cursor_));
        else if (final == 'C') move(next(cursor_));
        else if (final == 'H' || (final == '~' && (params == "1" || params == "7"))) move(0);
        else if (final == 'F' || (final == '~' && (params == "4" || params == "8"))) move(line_.size());
        else if (final == '~' && params == "3" && cursor_ < line_.size()) erase(cursor_, next(cursor_));
    }

    void erase(size_t from, size_t to) {
        if (to <= from) return;
        line_.erase(from, to - from);
        cursor_ = from;
        redraw();
    }

    void move(size_t to) {
        cursor_ = to;
        place();
    }

    // Moves the terminal's cursor from the column shown_ (counted from the line's start) to the
    // one of cursor_.
    void go(size_t from, size_t to) {
        const size_t from_row = (start_ + from) / width_, to_row = (start_ + to) / width_;
        std::string moves;
        if (from_row > to_row) moves += "\033[" + std::to_string(from_row - to_row) + "A";
        if (to_row > from_row) moves += "\033[" + std::to_string(to_row - from_row) + "B";
        moves += '\r';
        const size_t col = (start_ + to) % width_;
        if (col > 0) moves += "\033[" + std::to_string(col) + "C";
        write_stdout(moves);
    }

    void place() {
        const size_t want = columns_of(line_, cursor_);
        go(shown_, want);
        shown_ = want;
    }

    void redraw() {
        go(shown_, 0);
        std::string out = line_;
        out += "\033[J";
        const size_t end = columns_of(line_, line_.size());
        // At the last column the terminal waits to wrap: a space and a return make it do so.
        if (end > 0 && (start_ + end) % width_ == 0) out += " \r\033[K";
        write_stdout(out);
        shown_ = end;
        place();
    }

    std::string& line_;
    size_t start_;
    size_t width_ = 80;
    size_t cursor_ = 0;
    size_t shown_ = 0;
};

// What a line read from a pipe or typed without the editor may not keep: key sequences (ESC and
// what belongs to it) and other control characters.
std::string without_controls(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u == 0x1B) {
            if (i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == 'O')) {
                i += 2;
                while (i < text.size() && !(static_cast<unsigned char>(text[i]) >= 0x40 &&
                                            static_cast<unsigned char>(text[i]) <= 0x7E))
                    ++i;
            }
            continue;
        }
        if (u < 0x20 || u == 0x7F) continue;
        out += text[i];
    }
    return out;
}

}  // namespace

namespace {
// Standard output that is no terminal (a pipe, a file: the "Extracting" lines of an unattended
// run) is written in pieces of this size, not a call per line.
constexpr size_t kStdoutPiece = 0x8000;
std::string g_stdout_kept;
}  // namespace

void flush_stdout_buffer() {
    if (g_stdout_kept.empty()) return;
    std::string text;
    text.swap(g_stdout_kept);
    write_fd(1, text);
}

void write_stdout(const std::string& text) {
    static const bool collect = [] {
        if (isatty(1) != 0) return false;
        std::atexit(flush_stdout_buffer);
        return true;
    }();
    if (!collect) {
        write_fd(1, text);
        return;
    }
    g_stdout_kept += text;
    if (g_stdout_kept.size() >= kStdoutPiece) flush_stdout_buffer();
}

void write_stderr(const std::string& text) {
    // Both streams may go to one place: what came first shows first.
    flush_stdout_buffer();
    write_fd(2, text);
}

bool colour_allowed() {
    const char* no_colour = getenv("NO_COLOR");
    if (no_colour != nullptr && no_colour[0] != '\0') return false;
    const char* term = getenv("TERM");
    return !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

bool read_stdin_line(std::string& line, bool echo, const std::string& initial) {
    line.clear();
    termios saved{};
    const bool terminal = isatty(0) && tcgetattr(0, &saved) == 0;
    if (terminal && echo && isatty(1)) {
        // Non-canonical, no echo: the editor draws the line. Ctrl-C still interrupts.
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSADRAIN, &raw);
        line = without_controls(initial);
        // The column the answer starts at: the terminal says where its cursor is.
        // Keys typed ahead of the reply are kept for the line.
        int start = 0;
        write_stdout("\033[6n");
        std::string reply;
        char c;
        std::string ahead;
        while (read_byte(c, 300) == 1) {
            if (c == 0x1B && reply.empty()) {
                reply += c;
            } else if (!reply.empty()) {
                reply += c;
                if (c == 'R') break;
                if (reply.size() == 2 && c != '[') {
                    // Not the answer: a key sequence typed ahead.
                    ahead += reply;
                    reply.clear();
                }
            } else {
                ahead += c;
            }
        }
        g_typed_ahead = ahead + g_typed_ahead;
        const size_t semi = reply.rfind(';');
        if (semi != std::string::npos) start = std::atoi(reply.c_str() + semi + 1) - 1;
        if (start < 0) start = 0;
        LineEditor editor(line, start);
        const bool got = editor.run();
        tcsetattr(0, TCSADRAIN, &saved);
        if (g_interrupted != 0) {
            write_stdout("\r\n");
            return false;
        }
        return got;
    }
    const bool quiet = !echo && terminal;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(0, TCSAFLUSH, &silent);
    }
    // A hidden answer (a password) stays in one block, wiped where it is copied, so that no freed
    // block keeps it: it never grows past what is reserved here (the rest of the line is read and
    // dropped; a password counts 127 characters at most).
    constexpr size_t kHiddenBytes = 256;
    if (!echo) line.reserve(kHiddenBytes);
    // Byte by byte, so that nothing after the line is taken from a shared input.
    bool got_any = false, ended = false;
    for (;;) {
        char c;
        const int got = read_byte(c);
        if (got <= 0) break;
        got_any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        if (!echo && line.size() + 1 >= kHiddenBytes) continue;
        line += c;
    }
    if (quiet) {
        tcsetattr(0, TCSAFLUSH, &saved);
        write_stdout("\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string shown = without_controls(line);
    if (!echo) secure_wipe(line.data(), line.size());
    line = std::move(shown);
    if (g_interrupted != 0) return false;
    return ended || (got_any && !line.empty());
}

std::string last_error_text() { return std::strerror(errno); }

bool make_folders(const std::string& path, std::string& reason) {
    std::string sofar;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        sofar = path.substr(0, slash);
        pos = slash + 1;
        if (sofar.empty() || sofar == "/") continue;
        struct stat st {};
        if (::stat(sofar.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                reason = sofar + ": " + std::strerror(ENOTDIR);
                return false;
            }
            continue;
        }
        if (::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = std::strerror(errno);
            return false;
        }
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

int terminal_width() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

int terminal_height() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    return 24;
}

bool folder_usable(const std::string& path, std::string& reason) {
    std::string sofar, parent = "/";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        sofar = path.substr(0, slash);
        pos = slash + 1;
        if (sofar.empty()) continue;
        struct stat st {};
        if (::stat(sofar.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                reason = sofar + ": " + std::strerror(errno);
                return false;
            }
            // The first folder to make: its parent must take it.
            if (::access(parent.c_str(), W_OK | X_OK) != 0) {
                reason = parent + ": " + std::strerror(errno);
                return false;
            }
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            reason = sofar + ": " + std::strerror(ENOTDIR);
            return false;
        }
        parent = sofar;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zup::platform
