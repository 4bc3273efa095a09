// Memory of the PPM model: one block cut into 12-byte units with size-classed free lists (the
// sub-allocator of PPMd variant H). Encoder and decoder must run out of memory at the same symbol,
// so every allocation rule here, down to the merge order of free blocks, is part of the format.
//
// References are 32-bit byte offsets from the start of the block (0 = null), so a context or a
// pair of states occupies exactly one 12-byte unit on 32- and 64-bit builds alike.
//
// Layout of the block:
//   [0, text_ptr)                   raw symbols of the text area, growing upward
//   [text_ptr, fake_units_start)    room the text area may still take
//   [units_start, lo_unit)          units handed out (units_start moves down into the text room)
//   [lo_unit, hi_unit)              free gap: plain blocks from its bottom, contexts from its top
//   [hi_unit, size)                 contexts
//   one spare zero-filled unit after heap_end
#pragma once
#include <cstdint>
#include <cstring>

namespace zup {

class PpmArena {
public:
    static constexpr uint32_t kUnitSize = 12;
    static constexpr int kClassCount = 38;

    PpmArena();
    ~PpmArena();
    PpmArena(const PpmArena&) = delete;
    PpmArena& operator=(const PpmArena&) = delete;

    // Takes mib MiB (out_of_memory when the system refuses); keeps the block when the size is the
    // one already held. The caller initialises the layout with init_arena.
    bool start_arena(uint32_t mib);
    void stop_arena();
    void init_arena();

    // Contexts come from the top of the free gap while it lasts (inline: the model takes one
    // per new context, often several per symbol).
    uint32_t alloc_context() {
        if (hi_unit_ != lo_unit_) return hi_unit_ -= kUnitSize;
        return alloc_context_slow();
    }
    // n contexts at once from the top of the free gap, when it holds them all: the offset of the
    // first one taken (the others follow downward, 12 bytes apart, as n calls of alloc_context
    // would give them), or 0 when the gap is too small.
    uint32_t take_contexts(uint32_t n) {
        if (hi_unit_ - lo_unit_ < n * kUnitSize) return 0;
        const uint32_t first = hi_unit_ - kUnitSize;
        hi_unit_ -= n * kUnitSize;
        return first;
    }
    // n units (1-128): the class's free list first, then the bottom of the free gap (inline:
    // every table that grows takes a block).
    uint32_t alloc_units(int n) {
        const int c = units_to_index(n);
        if (free_lists_[c] != 0) return remove_free(c);
        const uint32_t block = lo_unit_;
        const uint32_t bytes = uint32_t(index_to_units(c)) * kUnitSize;
        if (hi_unit_ - lo_unit_ >= bytes) {
            lo_unit_ += bytes;
            return block;
        }
        return alloc_units_slow(c);
    }
    uint32_t expand_units(uint32_t block, int old_units);
    uint32_t shrink_units(uint32_t block, int old_units, int new_units);
    void insert_free(uint32_t block, int size_class);
    uint32_t remove_free(int size_class) {
        const uint32_t block = free_lists_[size_class];
        const uint32_t next = load32(block);
        free_lists_[size_class] = next;
        nonempty_ &= ~(uint64_t(next == 0) << size_class);
        return block;
    }

    static int units_to_index(int units) { return kUnitsToIndex.v[units - 1]; }
    static int index_to_units(int size_class) { return kIndexToUnits.v[size_class]; }

    uint8_t* base() const { return base_; }
    uint32_t size() const { return size_; }
    uint32_t heap_end() const { return heap_end_; }
    // Bytes that may be read at an offset: heap_end plus the spare unit.
    uint32_t alloc_size() const { return heap_end_ + kUnitSize; }
    uint32_t text_ptr() const { return text_ptr_; }
    uint32_t fake_units_start() const { return fake_units_start_; }
    uint32_t units_start() const { return units_start_; }
    uint32_t lo_unit() const { return lo_unit_; }
    uint32_t hi_unit() const { return hi_unit_; }
    uint32_t free_head(int size_class) const { return free_lists_[size_class]; }

    // Appends a raw symbol; returns the new text_ptr. The caller keeps text_ptr below
    // fake_units_start before it appends.
    uint32_t put_text(uint8_t symbol) {
        base_[text_ptr_] = symbol;
        return ++text_ptr_;
    }
    void unput_text() { --text_ptr_; }

    uint16_t load16(uint32_t off) const {
        uint16_t v;
        std::memcpy(&v, base_ + off, 2);
        return v;
    }
    uint32_t load32(uint32_t off) const {
        uint32_t v;
        std::memcpy(&v, base_ + off, 4);
        return v;
    }
    void store16(uint32_t off, uint32_t v) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(base_ + off, &w, 2);
    }
    void store32(uint32_t off, uint32_t v) { std::memcpy(base_ + off, &v, 4); }
    // A byte store that the compiler knows cannot change the model's own fields. Through a
    // character type it could, and every field read after it (the block's base, text_ptr,
    // heap_end) would be loaded again. Only byte stores take this type; all loads and wider
    // stores stay character-typed (memcpy), so they are ordered with it.
    enum class Cell : uint8_t {};
    void store8(uint32_t off, uint32_t v) {
        reinterpret_cast<Cell*>(base_)[off] = static_cast<Cell>(static_cast<uint8_t>(v));
    }

private:
    struct IndexToUnits {
        uint8_t v[kClassCount];
    };
    struct UnitsToIndex {
        uint8_t v[128];
    };
    // 1, 2, 3, 4, then steps of 2, 3 and 4 units up to 128.
    static constexpr IndexToUnits kIndexToUnits = [] {
        IndexToUnits t{};
        int units = 0;
        for (int c = 0; c < kClassCount; ++c) {
            units += c < 4 ? 1 : c < 8 ? 2 : c < 12 ? 3 : 4;
            t.v[c] = static_cast<uint8_t>(units);
        }
        return t;
    }();
    // For a request of k + 1 units, the smallest class that holds them.
    static constexpr UnitsToIndex kUnitsToIndex = [] {
        UnitsToIndex t{};
        int c = 0;
        for (int k = 0; k < 128; ++k) {
            if (kIndexToUnits.v[c] < k + 1) ++c;
            t.v[k] = static_cast<uint8_t>(c);
        }
        return t;
    }();

    uint32_t alloc_context_slow();
    uint32_t alloc_units_slow(int size_class);
    void split_block(uint32_t block, int old_class, int new_class);
    void glue_free_blocks();
    // A table moved to a fresh block (the two never overlap). Mostly a few units: a word loop
    // in place beats a call to the C library; the empty asm keeps GCC from making the loop such
    // a call again.
    void copy_units(uint32_t to, uint32_t from, int units) {
        uint8_t* d = base_ + to;
        const uint8_t* s = base_ + from;
        for (int i = 0; i < units; ++i, d += kUnitSize, s += kUnitSize) {
            uint64_t a;
            uint32_t b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + 8, 4);
            std::memcpy(d, &a, 8);
            std::memcpy(d + 8, &b, 4);
            asm("" : "+r"(d));
        }
    }

    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    uint32_t heap_end_ = 0;
    uint32_t text_ptr_ = 0;
    uint32_t units_start_ = 0;
    uint32_t fake_units_start_ = 0;
    uint32_t lo_unit_ = 0;
    uint32_t hi_unit_ = 0;
    uint32_t free_lists_[kClassCount] = {};
    uint64_t nonempty_ = 0;  // bit c: free_lists_[c] holds a block
    static_assert(kClassCount < 64, "one bit per class");
    uint8_t glue_count_ = 0;
};

}  // namespace zup
