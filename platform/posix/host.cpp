#include "platform/host.h"

#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/os_path.h"

extern char** environ;

namespace zup::platform {

namespace {

// The program run_with_input waits for, for end_running_program; 0 when none.
volatile sig_atomic_t g_running_child = 0;

}  // namespace

uint8_t host_system() { return 3; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool system_random(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (done == count) return true;
    // No getrandom: the kernel's pool through its device.
    FILE* urandom = std::fopen("/dev/urandom", "rb");
    if (urandom == nullptr) return false;
    // Only the part still missing is read, after the bytes getrandom already gave.
    const bool ok = std::fread(bytes + done, 1, count - done, urandom) == count - done;
    std::fclose(urandom);
    return ok;
}

int run_with_input(const std::vector<std::string>& args, const uint8_t* input, size_t size) {
    if (args.empty()) return -1;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    pid_t child = 0;
    flush_stdout_buffer();
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    if (spawned != 0) {
        close(pipe_ends[1]);
        return -1;
    }
    g_running_child = child;
    // A program that does not read its input must not end this process by SIGPIPE.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(pipe_ends[1], input + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(pipe_ends[1]);
    sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            g_running_child = 0;
            return -1;
        }
    g_running_child = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void end_running_program(int signal_number) {
    const pid_t child = g_running_child;
    if (child <= 0) return;
    kill(child, signal_number);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string standard_input_file() { return "/dev/stdin"; }

}  // namespace zup::platform
