#include "platform/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

void write_stdout(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool read_stdin_line(std::string& line, bool echo) {
    line.clear();
    termios saved{};
    const bool quiet = !echo && isatty(0) && tcgetattr(0, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(0, TCSAFLUSH, &silent);
    }
    // Byte by byte, so that nothing after the line is taken from a shared input.
    bool got_any = false, ended = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR && g_interrupted == 0) continue;
        if (n <= 0) break;
        got_any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (quiet) {
        tcsetattr(0, TCSAFLUSH, &saved);
        write_stdout("\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (g_interrupted != 0) return false;
    return ended || (got_any && !line.empty());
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

}  // namespace zup::platform
