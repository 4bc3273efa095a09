/*
 * Forwards block requests to an installed pair of functions; until they are installed, allocation
 * gives null and freeing does nothing.
 */
#include "base/large_block.h"

namespace zup {

namespace {
LargeBlockAllocator g_allocator = {};
}  // namespace

void set_large_block_allocator(LargeBlockAllocator allocator) { g_allocator = allocator; }

void* alloc_large_block(size_t size) {
    return g_allocator.alloc_zeroed != nullptr ? g_allocator.alloc_zeroed(size) : nullptr;
}

void free_large_block(void* block, size_t size) {
    if (g_allocator.free != nullptr) g_allocator.free(block, size);
}

}  // namespace zup
