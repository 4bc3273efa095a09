// The run: command line, the three stages (prepare, install, after the start dialog) and the end.
// A front end with a start dialog calls the stages from its own handlers; run_main drives them in
// order for a front end without one.
#pragma once
#include "shell/shell_frontend.h"

namespace zup {

// The whole run; ends the process with the run's exit code.
[[noreturn]] void run_main(ShellFrontend& frontend);

// Before anything is shown: installs the front end, reads the command line (silent switch, -q,
// -log=FILE, the tail), publishes "sfxname" and opens the log file.
void start_run(ShellFrontend& frontend);

// Stage one (the start dialog's initialisation): the comment, phase scan, the introduction,
// phase dialog (Title, Text, Path) and the script's text, the license question (not in a hidden
// run), phase prepare (TempMode). state().destination then holds the default destination.
// False when the run ends here (license or TempMode question declined): run_status says so.
bool prepare_stage(ShellFrontend& frontend);
// The license question alone: phase license, then the question when the script has a License.
// False when declined (the run is then cancelled).
bool license_stage(ShellFrontend& frontend);
// Whether Install starts by itself once the start dialog is up (silent modes, TempMode).
bool starts_by_itself(const RunState& state);

enum class InstallResult {
    done,                // no error: the start dialog ends and the run goes on to Setup
    errors,              // error lines were shown and the summary box given: the dialog stays
    destination_failed,  // "folder is not accessible" was shown: the dialog ends, no Setup
};
// Stage two for the given destination: create and enter it, SavePath, phases presetup and
// delete, the extraction, phase shortcut; the summary box after errors.
InstallResult install_stage(ShellFrontend& frontend, const std::string& destination);

// Stage three, after the start dialog has closed: phase setup (only after an error-free,
// uncancelled run), removal of the TempMode folder, the password wiped. Returns the exit code.
int after_dialog_stage(ShellFrontend& frontend);

// After a failed or cancelled installation: the folder Install made for the destination goes
// again when nothing but folders is in it (nothing was installed, no program left a file there).
void remove_made_destination(RunState& state);

// The default introduction: strings 150 to 155, each after one space.
std::string default_introduction();

}  // namespace zup
