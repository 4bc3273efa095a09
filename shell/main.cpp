/*
 * Stores the process arguments, then hands the front end to run_main.
 */
#include "platform/process.h"
#include "shell/run_flow.h"

namespace zup {
ShellFrontend& create_frontend();
}

int main(int argc, char** argv) {
    zup::platform::set_process_args(argc, argv);
    zup::run_main(zup::create_frontend());
}
