#include "shell/run_state.h"

#include "crypt/key_derivation.h"

namespace zup {

RunState& run_state() {
    static RunState state;
    return state;
}

void wipe_password(RunState& state) {
    state.password.clear();
    // The keys derived from it are secrets too; a password typed again derives anew.
    key_cache().clear();
}

}  // namespace zup
