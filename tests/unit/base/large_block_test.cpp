// The PPM model's arena comes through base's large-block hook; a program that links support gets
// the system's allocator, which hands out whole aligned large pages on POSIX (the model's speed
// depends on them).
#include <gtest/gtest.h>

#include <cstdint>

#include "base/large_block.h"

// Under AddressSanitizer the system's allocator takes its blocks from the heap too.
#if defined(__SANITIZE_ADDRESS__)
#define ZUP_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUP_HEAP_BLOCKS 1
#endif
#endif

namespace zup {
namespace {

TEST(LargeBlock, ZeroFilledAndFromTheSystemAllocator) {
    constexpr size_t kSize = size_t(3) << 20;
    auto* block = static_cast<uint8_t*>(alloc_large_block(kSize));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < kSize; i += 4093) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[kSize - 1], 0);
#if !defined(_WIN32) && !defined(ZUP_HEAP_BLOCKS)
    // A heap block (an allocator other than the system's large-page one) aligns to 16 bytes only.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (uintptr_t(2) << 20), 0u);
#endif
    free_large_block(block, kSize);
}

}  // namespace
}  // namespace zup
