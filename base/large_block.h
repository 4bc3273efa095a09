// Large zero-filled blocks (the PPM model's arena). The system's way to get them, with large
// pages where it has them, lives in platform/; support installs it before main runs (beside the
// out-of-memory handler, support/start_up.cpp), so that the decoders include nothing above base.
// Without it no block is given. Inline: the stubs pay no function of their own for the hook.
#pragma once
#include <cstddef>

namespace zup {

struct LargeBlockAllocator {
    void* (*alloc_zeroed)(size_t size);  // null when the system refuses
    void (*free)(void* block, size_t size);
};

namespace large_block_detail {
inline LargeBlockAllocator allocator = {};
}  // namespace large_block_detail

inline void set_large_block_allocator(LargeBlockAllocator allocator) {
    large_block_detail::allocator = allocator;
}

// A block of size bytes, zero-filled; null when refused.
inline void* alloc_large_block(size_t size) {
    const auto alloc = large_block_detail::allocator.alloc_zeroed;
    return alloc != nullptr ? alloc(size) : nullptr;
}

// Returns a block from alloc_large_block with the size it was asked for.
inline void free_large_block(void* block, size_t size) {
    if (block != nullptr) large_block_detail::allocator.free(block, size);
}

}  // namespace zup
