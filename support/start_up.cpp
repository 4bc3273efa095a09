// The hooks base offers the layers below support, installed before main runs. The build links
// this file into every program that links zupcore as an object of its own: nothing calls it, so
// from a library the linker would leave it out.
#include "base/large_block.h"
#include "base/out_of_memory.h"
#include "platform/memory.h"
#include "support/errors.h"

namespace zup {

namespace {

struct StartUpHooks {
    StartUpHooks() {
        // A failed allocation in the decoders or the stubs' runtime ends the run with the memory
        // message and exit code.
        set_out_of_memory_handler(memory_error);
        // The PPM model's arena from the system, in large pages where it has them.
        set_large_block_allocator({platform::alloc_zeroed_block, platform::free_block});
    }
} g_start_up_hooks;

}  // namespace

}  // namespace zup
