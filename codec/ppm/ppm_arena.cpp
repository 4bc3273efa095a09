#include "codec/ppm/ppm_arena.h"

#include "base/large_block.h"
#include "base/out_of_memory.h"

namespace zup {

namespace {

constexpr uint32_t kUnit = PpmArena::kUnitSize;
constexpr int kTopClass = PpmArena::kClassCount - 1;

// While free blocks are merged, each is viewed as: stamp (u16, 0xFFFF = free) at +0, unit count
// (u16) at +2, next at +4, previous at +8 (u32 offsets). The list sentinel lives outside the arena.
constexpr uint32_t kFreeStamp = 0xFFFF;
constexpr uint32_t kSentinel = 0xFFFFFFFF;

}  // namespace

PpmArena::PpmArena() = default;

PpmArena::~PpmArena() { stop_arena(); }

bool PpmArena::start_arena(uint32_t mib) {
    const uint32_t bytes = mib << 20;
    if (bytes == size_ && base_ != nullptr) return true;
    stop_arena();
    const uint32_t units_bytes = bytes / kUnit * kUnit;
    // Zero-filled, so that the spare unit after heap_end never reads as a free block's stamp.
    base_ = static_cast<uint8_t*>(alloc_large_block(size_t(units_bytes) + kUnit));
    if (base_ == nullptr) out_of_memory();
    heap_end_ = units_bytes;
    size_ = bytes;
    init_arena();
    return true;
}

void PpmArena::stop_arena() {
    if (size_ != 0 || base_ != nullptr) {
        size_ = 0;
        free_large_block(base_, size_t(heap_end_) + kUnit);
        base_ = nullptr;
        heap_end_ = 0;
    }
    // With no block every reference must read as invalid: heap_end (0) may not lie below
    // text_ptr, as the model's one-compare check assumes.
    text_ptr_ = units_start_ = fake_units_start_ = lo_unit_ = hi_unit_ = 0;
}

void PpmArena::init_arena() {
    for (uint32_t& head : free_lists_) head = 0;
    nonempty_ = 0;
    text_ptr_ = 0;
    const uint32_t size2 = 84 * (size_ / 8 / kUnit);
    const uint32_t size1 = size_ - size2;
    units_start_ = lo_unit_ = fake_units_start_ = size1;
    hi_unit_ = lo_unit_ + size2;
    glue_count_ = 0;
}

void PpmArena::insert_free(uint32_t block, int size_class) {
    store32(block, free_lists_[size_class]);
    free_lists_[size_class] = block;
    nonempty_ |= uint64_t(1) << size_class;
}

uint32_t PpmArena::alloc_context_slow() {
    if (free_lists_[0] != 0) return remove_free(0);
    return alloc_units_slow(0);
}

uint32_t PpmArena::expand_units(uint32_t block, int old_units) {
    const int c0 = units_to_index(old_units);
    if (c0 == units_to_index(old_units + 1)) return block;
    const uint32_t fresh = alloc_units(old_units + 1);
    if (fresh != 0) {
        copy_units(fresh, block, old_units);
        insert_free(block, c0);
    }
    return fresh;
}

uint32_t PpmArena::shrink_units(uint32_t block, int old_units, int new_units) {
    const int c0 = units_to_index(old_units);
    const int c1 = units_to_index(new_units);
    if (c0 == c1) return block;
    if (free_lists_[c1] != 0) {
        const uint32_t fresh = remove_free(c1);
        copy_units(fresh, block, new_units);
        insert_free(block, c0);
        return fresh;
    }
    split_block(block, c0, c1);
    return block;
}

void PpmArena::split_block(uint32_t block, int old_class, int new_class) {
    int diff = index_to_units(old_class) - index_to_units(new_class);
    uint32_t p = block + uint32_t(index_to_units(new_class)) * kUnit;
    int c = units_to_index(diff);
    if (index_to_units(c) != diff) {
        --c;
        insert_free(p, c);
        p += uint32_t(index_to_units(c)) * kUnit;
        diff -= index_to_units(c);
        c = units_to_index(diff);
    }
    insert_free(p, c);
}

uint32_t PpmArena::alloc_units_slow(int size_class) {
    if (glue_count_ == 0) {
        glue_count_ = 255;
        glue_free_blocks();
        if (free_lists_[size_class] != 0) return remove_free(size_class);
    }
    // The smallest larger class with a free block. When memory is full every context the model
    // makes comes here, so the search is one bit scan rather than a walk over the classes.
    const uint64_t larger = nonempty_ & (~uint64_t(0) << (size_class + 1));
    if (larger == 0) {
        // Nothing larger is free: take the units from the top of the text area's room.
        --glue_count_;
        const uint32_t bytes = uint32_t(index_to_units(size_class)) * kUnit;
        if (fake_units_start_ - text_ptr_ > bytes) {
            fake_units_start_ -= bytes;
            units_start_ -= bytes;
            return units_start_;
        }
        return 0;
    }
    const int i = __builtin_ctzll(larger);
    const uint32_t block = remove_free(i);
    split_block(block, i, size_class);
    return block;
}

void PpmArena::glue_free_blocks() {
    // A zero byte at lo_unit keeps a free block that ends there from swallowing the gap.
    if (lo_unit_ != hi_unit_) base_[lo_unit_] = 0;

    uint32_t head_next = kSentinel;
    uint32_t head_prev = kSentinel;
    auto next_of = [&](uint32_t p) { return p == kSentinel ? head_next : load32(p + 4); };
    auto set_next = [&](uint32_t p, uint32_t v) {
        if (p == kSentinel) head_next = v;
        else store32(p + 4, v);
    };
    auto set_prev = [&](uint32_t p, uint32_t v) {
        if (p == kSentinel) head_prev = v;
        else store32(p + 8, v);
    };
    auto unlink = [&](uint32_t p) {
        const uint32_t next = load32(p + 4);
        const uint32_t prev = load32(p + 8);
        set_next(prev, next);
        set_prev(next, prev);
    };

    // Every free block goes right after the sentinel, so the list ends up in reverse pop order.
    for (int c = 0; c < kClassCount; ++c) {
        while (free_lists_[c] != 0) {
            const uint32_t p = remove_free(c);
            const uint32_t first = head_next;
            store32(p + 8, kSentinel);
            store32(p + 4, first);
            set_prev(first, p);
            head_next = p;
            store16(p, kFreeStamp);
            store16(p + 2, uint32_t(index_to_units(c)));
        }
    }
    (void)head_prev;

    // Merge each block with free blocks that directly follow it.
    const uint32_t limit = alloc_size();
    for (uint32_t p = head_next; p != kSentinel; p = next_of(p)) {
        for (;;) {
            const uint32_t units = load16(p + 2);
            const uint32_t q = p + units * kUnit;
            if (q + kUnit > limit) break;
            if (load16(q) != kFreeStamp) break;
            const uint32_t q_units = load16(q + 2);
            if (units + q_units >= 0x10000) break;
            unlink(q);
            store16(p + 2, units + q_units);
        }
    }

    // Hand the merged blocks back to the free lists in 128-unit pieces and class-sized rests.
    while (head_next != kSentinel) {
        uint32_t p = head_next;
        unlink(p);
        int units = load16(p + 2);
        for (; units > 128; units -= 128, p += 128 * kUnit) insert_free(p, kTopClass);
        int c = units_to_index(units);
        if (index_to_units(c) != units) {
            --c;
            const int rest = units - index_to_units(c);
            insert_free(p + uint32_t(units - rest) * kUnit, rest - 1);
        }
        insert_free(p, c);
    }
}

}  // namespace zup
