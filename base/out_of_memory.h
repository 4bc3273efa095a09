// What a failed allocation does. The layers below support (decoders, the stubs' C++ runtime)
// cannot report to the user themselves; support installs its handler (a message, then the
// memory exit code) at start-up.
#pragma once

namespace zup {

using OutOfMemoryHandler = void (*)();

void set_out_of_memory_handler(OutOfMemoryHandler handler);

// Calls the installed handler, which must not return; aborts when none is installed.
[[noreturn]] void out_of_memory();

}  // namespace zup
