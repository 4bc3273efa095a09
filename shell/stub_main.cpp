// The Linux stub's entry: its own options in front of the command line (shell/stub_options.h),
// then the run. The Windows stubs start at shell/win32/entry/main.cpp, with the command line as it
// is.
#include <vector>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/deploy.h"
#include "platform/process.h"
#include "shell/run_flow.h"
#include "shell/stub_extra_options.h"
#include "shell/stub_options.h"
#include "support/errors.h"
#include "support/stub_flags.h"

namespace zup {
ShellFrontend& create_frontend();
}

// The flags zup-pack sets in the copy of this stub it writes; volatile, so that they are read
// from the image and never folded into the code.
extern volatile const char g_stub_flags[];
volatile const char g_stub_flags[] = "\x7fZUPSFX-STUB-FLAGS:00000000";

namespace {
bool stub_flag(size_t index) { return g_stub_flags[zup::kStubFlagsMarkerSize + index] == '1'; }
}  // namespace

int main(int argc, char** argv) {
    zup::StubOptions options;
    const size_t used = zup::parse_stub_options(std::vector<std::string>(argv, argv + argc), options);
    const std::string program = argc > 0 ? argv[0] : "setup";
    const int width = zup::platform::terminal_width();
    if (!options.error.empty()) {
        // A word the stub does not know gets the usage line only; a wrong option the whole text.
        const std::string usage = options.error_code == zup::kExitCommandLine ? zup::stub_usage_line(program, width)
                                                                             : zup::stub_usage(program, width);
        zup::platform::write_stderr(program + ": " + options.error + "\n" + usage);
        zup::platform::exit_process(options.error_code);
    }
    if (options.help) {
        zup::platform::write_stdout(zup::stub_usage(program, width));
        zup::platform::exit_process(0);
    }
    if (options.version) {
        zup::platform::write_stdout("Zup SFX " ZUP_VERSION "\n");
        zup::platform::exit_process(0);
    }
    // --require-root: an installer made for system folders refuses to start half-way as a user.
    // Looking inside (--list, --check, --info) needs no rights.
    if (stub_flag(zup::kStubFlagRequireRoot) && !options.list && !options.check && !options.info &&
        !zup::platform::is_superuser()) {
        zup::platform::write_stderr(program + ": this installer must be run as root: sudo " + program + "\n");
        zup::platform::exit_process(zup::kExitFatal);
    }
    // The words after the options are the command line the run sees: its tail.
    std::vector<char*> rest = {argv[0]};
    for (std::string& word : options.switches) rest.push_back(word.data());
    rest.insert(rest.end(), argv + 1 + used, argv + argc);
    zup::platform::set_process_args(static_cast<int>(rest.size()), rest.data());
    zup::ShellFrontend& frontend = zup::create_frontend();
    if (options.list || options.check) zup::run_inspection(frontend, options.list);
    if (options.info) zup::run_info(frontend);
    zup::RunState& state = frontend.state();
    state.target = options.target;
    state.license_accepted = options.accept;
    state.no_programs = options.noexec;
    state.switches_read = true;
    state.silent_from_command_line = options.silent;
    state.quiet = options.quiet;
    state.verbose = options.verbose;
    state.log_path = options.log_path;
    // A damaged installer writes nothing: in a run on a terminal, up to this size, the whole
    // archive is tested first. Off a terminal (scripts, deployment tools) the run writes what it
    // can, as the Windows stubs do.
    if (!options.no_check && zup::platform::stdout_is_terminal()) {
        zup::platform::DirEntry self;
        const zup::platform::FindHandle found = zup::platform::find_first(zup::platform::module_path(), {}, self);
        if (found != zup::platform::kInvalidFind) {
            zup::platform::find_close(found);
            state.check_first = self.size <= zup::kCheckFirstLimit;
        }
    }
    state.keep_temp_folder = options.keep;
    state.confirm_setup = options.confirm;
    zup::run_main(frontend);
}
