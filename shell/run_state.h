// The process-wide record of one run, shared by the run flow, the front end and the script.
#pragma once
#include <cstdint>
#include <string>

namespace zup {

enum class RunStatus : int { running = 0, cancelled = 1, closed = 2 };

struct RunState {
    std::string module_path;
    std::string command_tail;
    // 0 normal; 1 hidden run; any other value: shown, and Install starts by itself.
    int silent_mode = 0;
    bool silent_from_command_line = false;
    RunStatus run_status = RunStatus::running;
    int error_count = 0;
    bool extracting = false;
    bool finished = false;
    bool ended_by_fatal_error = false;
    bool messages_shown = false;
    bool temp_mode = false;
    bool temp_mode_declined = false;
    std::string script_text;
    // Asked once, reused for every encrypted item; wiped at the end of the run.
    std::string password;
    bool overwrite_all = false;
    bool skip_existing = false;
    std::string destination;
};

RunState& run_state();

// Overwrites the password's bytes before dropping it.
void wipe_password(RunState& state);

}  // namespace zup
