/*
 * Runs the installed handler, then aborts, so even a handler that returns cannot resume the
 * caller.
 */
#include "base/out_of_memory.h"

#include <cstdlib>

namespace zup {

namespace {
OutOfMemoryHandler g_handler = nullptr;
}

void set_out_of_memory_handler(OutOfMemoryHandler handler) { g_handler = handler; }

void out_of_memory() {
    if (g_handler != nullptr) g_handler();
    std::abort();
}

}  // namespace zup
