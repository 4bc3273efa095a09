// The process-wide record of one run, shared by the run flow, the front end and the script (the
// script's own fields are in ScriptState).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/secret.h"
#include "script/script_state.h"

namespace zup {

struct RunState : ScriptState {
    std::string module_path;
    // -q: silent as -s, and nothing ever waits for a person: every question gets its Cancel
    // answer, message lines also go to standard output.
    bool quiet = false;
    // -log=FILE: every message line is also written there.
    std::string log_path;
    int error_count = 0;
    bool extracting = false;
    bool finished = false;
    bool ended_by_fatal_error = false;
    bool messages_shown = false;
    // The archive comment; empty when there is none.
    std::string script_text;
    // Asked once, reused for every encrypted item; wiped at the end of the run.
    Secret password;
    // The Linux stub's own options: --target DIR (the destination, not asked), --accept (the
    // license counts as accepted), --noexec (no Presetup or Setup program), --check (files are
    // announced as tested).
    std::string target;
    bool license_accepted = false;
    bool no_programs = false;
    bool testing = false;
    // The Linux stub read -s, -q and -log=FILE from the front of its command line itself: the
    // switches are not looked for again in the tail.
    bool switches_read = false;
    // -v: every file named on a terminal too.
    bool verbose = false;
    // The whole archive is tested before anything is written (the Linux stub, unless --no-check
    // or the archive is larger than the check's limit).
    bool check_first = false;
    // The password proved wrong as often as the front end allows: nothing more is asked.
    bool password_failed = false;
    // The Linux stub's --confirm: asks before the Setup programs run.
    bool confirm_setup = false;
    // For the uninstaller (Uninstall=): entries extraction wrote where nothing was, the folders
    // made for them, and whether the destination itself was made (shell/uninstall_record.h).
    std::vector<std::string> created_entries;
    std::vector<std::string> created_folders;
    bool destination_created = false;
    // The outermost folder Install made for the destination (absolute; empty when all of it was
    // there): a failed run removes it again when nothing but folders is in it.
    std::string made_destination;
};

RunState& run_state();

// Overwrites the password's bytes before dropping it, and the keys derived from it.
void wipe_password(RunState& state);

}  // namespace zup
