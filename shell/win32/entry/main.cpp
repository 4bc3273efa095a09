// The Windows stub's entry: the run's stages from the start dialog, then Setup and the end.
#include "platform/process.h"
#include "platform/uninstall.h"
#include "shell/command_line.h"
#include "shell/run_flow.h"
#include "shell/win32/deploy.h"
#include "shell/win32/uninstall_window.h"
#include "shell/win32/win_frontend.h"

int main() {
    // uninstall.exe: the stub carrying an uninstall record instead of an archive.
    std::string record;
    if (zup::platform::find_uninstall_record(record)) {
        zup::win::UninstallWindow window;
        zup::platform::exit_process(zup::platform::run_uninstaller(
            record, zup::parse_command_line(zup::platform::command_line()).silent, &window));
    }
    zup::win::run_front_word();
    zup::win::WinFrontend& frontend = zup::win::win_frontend();
    zup::start_run(frontend);
    frontend.run_stages();
    const int code = zup::after_dialog_stage(frontend);
    zup::set_frontend(nullptr);
    zup::platform::exit_process(code);
}
