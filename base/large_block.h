// Large zero-filled blocks (the PPM model's arena). The system's way to get them, with large
// pages where it has them, lives in platform/; support installs it before main runs (beside the
// out-of-memory handler, support/start_up.cpp), so that the decoders include nothing above base.
// Without it no block is given.
#pragma once
#include <cstddef>

namespace zup {

struct LargeBlockAllocator {
    void* (*alloc_zeroed)(size_t size);  // null when the system refuses
    void (*free)(void* block, size_t size);
};

void set_large_block_allocator(LargeBlockAllocator allocator);

// A block of size bytes, zero-filled; null when refused.
void* alloc_large_block(size_t size);
// Returns a block from alloc_large_block with the size it was asked for.
void free_large_block(void* block, size_t size);

}  // namespace zup
