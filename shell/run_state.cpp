#include "shell/run_state.h"

namespace zup {

RunState& run_state() {
    static RunState state;
    return state;
}

void wipe_password(RunState& state) {
    state.password.clear();
}

}  // namespace zup
