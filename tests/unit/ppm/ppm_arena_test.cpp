// The PPM sub-allocator: layout, size classes, splitting and the merge of free blocks.
#include <gtest/gtest.h>

#include "codec/ppm/ppm_arena.h"

namespace zup {
namespace {

constexpr uint32_t kUnit = PpmArena::kUnitSize;

TEST(PpmArena, OneMibLayout) {
    PpmArena arena;
    ASSERT_TRUE(arena.start_arena(1));
    arena.init_arena();
    EXPECT_EQ(arena.size(), 1048576u);
    EXPECT_EQ(arena.heap_end(), 1048576u / 12 * 12);
    // 84 x 10922 bytes of units area, the rest is text area.
    EXPECT_EQ(arena.units_start(), 131128u);
    EXPECT_EQ(arena.fake_units_start(), 131128u);
    EXPECT_EQ(arena.hi_unit() - arena.lo_unit(), 917448u);
    EXPECT_EQ(arena.text_ptr(), 0u);
    // The spare unit after heap_end reads as zero.
    for (uint32_t i = arena.heap_end(); i < arena.alloc_size(); ++i) EXPECT_EQ(arena.base()[i], 0);
}

TEST(PpmArena, SizeClasses) {
    const struct {
        int units, size_class, class_units;
    } cases[] = {{1, 0, 1}, {4, 3, 4}, {5, 4, 6}, {13, 8, 15}, {25, 12, 28}, {127, 37, 128},
                 {128, 37, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(PpmArena::units_to_index(c.units), c.size_class) << c.units;
        EXPECT_EQ(PpmArena::index_to_units(c.size_class), c.class_units) << c.units;
    }
}

TEST(PpmArena, SameSizeKeepsMemory) {
    PpmArena arena;
    arena.start_arena(1);
    uint8_t* before = arena.base();
    arena.base()[100] = 0x5A;
    arena.start_arena(1);
    EXPECT_EQ(arena.base(), before);
    EXPECT_EQ(arena.base()[100], 0x5A);
    arena.start_arena(2);
    EXPECT_EQ(arena.size(), 2u << 20);
    arena.stop_arena();
    EXPECT_EQ(arena.size(), 0u);
}

TEST(PpmArena, ShrinkTo1SplitsTheRestAs124And3) {
    PpmArena arena;
    arena.start_arena(1);
    arena.init_arena();
    const uint32_t block = arena.alloc_units(128);
    EXPECT_EQ(block, arena.units_start());
    EXPECT_EQ(arena.shrink_units(block, 128, 1), block);
    EXPECT_EQ(arena.free_head(36), block + 1 * kUnit);
    EXPECT_EQ(arena.free_head(2), block + 125 * kUnit);
    // A free list is taken before the gap.
    EXPECT_EQ(arena.alloc_units(3), block + 125 * kUnit);
}

TEST(PpmArena, ContextsFromTheTopAndExpandMovesToALargerClass) {
    PpmArena arena;
    arena.start_arena(1);
    arena.init_arena();
    const uint32_t top = arena.hi_unit();
    EXPECT_EQ(arena.alloc_context(), top - kUnit);
    const uint32_t two = arena.alloc_units(2);
    arena.base()[two] = 0x42;
    EXPECT_EQ(arena.expand_units(two, 2), two + 2 * kUnit);  // class 1 -> class 2
    EXPECT_EQ(arena.base()[two + 2 * kUnit], 0x42);
    EXPECT_EQ(arena.free_head(1), two);
    const uint32_t three = two + 2 * kUnit;
    EXPECT_EQ(arena.expand_units(three, 3), three + 3 * kUnit);
}

// Adjacent free blocks are merged when the gap is exhausted, and the merged block serves a
// larger request; with nothing free, units come from the text area's room.
TEST(PpmArena, GlueMergesAdjacentFreeBlocks) {
    PpmArena arena;
    arena.start_arena(1);
    arena.init_arena();
    const uint32_t a = arena.alloc_units(1);
    const uint32_t b = arena.alloc_units(2);
    const uint32_t c = arena.alloc_units(1);
    ASSERT_EQ(b, a + kUnit);
    ASSERT_EQ(c, a + 3 * kUnit);
    while (arena.hi_unit() != arena.lo_unit()) arena.alloc_context();
    arena.insert_free(a, 0);
    arena.insert_free(b, 1);
    arena.insert_free(c, 0);
    EXPECT_EQ(arena.alloc_units(4), a);
    for (int k = 0; k < PpmArena::kClassCount; ++k) EXPECT_EQ(arena.free_head(k), 0u) << k;

    // Nothing free any more: the next block comes from below units_start.
    const uint32_t units_start = arena.units_start();
    EXPECT_EQ(arena.alloc_units(2), units_start - 2 * kUnit);
    EXPECT_EQ(arena.fake_units_start(), units_start - 2 * kUnit);
}

}  // namespace
}  // namespace zup
