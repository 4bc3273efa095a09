/*
 * Holds the process's single run record, built on first use, and wipes its password.
 */
#include "shell/run_state.h"

#include "base/secure_wipe.h"

namespace zup {

RunState& run_state() {
    static RunState state;
    return state;
}

void wipe_password(RunState& state) {
    secure_wipe(state.password.data(), state.password.size());
    state.password.clear();
}

}  // namespace zup
