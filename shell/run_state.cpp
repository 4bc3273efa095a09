#include "shell/run_state.h"

namespace zup {

RunState& run_state() {
    static RunState state;
    return state;
}

void wipe_password(RunState& state) {
    volatile char* p = state.password.data();
    for (size_t i = 0; i < state.password.size(); ++i) p[i] = 0;
    state.password.clear();
}

}  // namespace zup
