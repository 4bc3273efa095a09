// Large zero-filled blocks taken straight from the system, for the PPM model's arena.
#pragma once
#include <cstddef>

namespace zup::platform {

// A block of size bytes, zero-filled; null when the system refuses. The PPM model touches its
// arena at random: where the system can back the block with large pages it does, so that the
// model's references miss the address translation cache far less often.
void* alloc_zeroed_block(size_t size);
// Returns a block from alloc_zeroed_block with the size it was asked for.
void free_block(void* block, size_t size);

}  // namespace zup::platform
