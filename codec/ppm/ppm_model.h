// The PPMd variant H context model shared by the PPM decoder and encoder. The two coders differ
// only in how they find the coded state (from a count or from the symbol); every change to the
// model after that is made by the hooks below, so both sides stay in step.
//
// Arena records (offsets into PpmArena, 0 = null):
//   context, one unit: num_stats u16 @0; summ_freq u16 @2, stats u32 @4 when num_stats > 1,
//                      or the single state inline @2..7 when num_stats = 1; suffix u32 @8
//   state, 6 bytes:    symbol u8 @0, freq u8 @1, successor u32 @2 (a context, or a text position)
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "codec/ppm/ppm_arena.h"

namespace zup {

struct SeeContext {
    uint16_t summ = 0;
    uint8_t shift = 0;
    uint8_t count = 0;

    // The escape estimate; takes its share out of summ.
    uint32_t mean() {
        const uint32_t r = uint32_t(summ) >> shift;
        summ = static_cast<uint16_t>(summ - r);
        return r + (r == 0);
    }
    void update() {
        if (shift < 7 && --count == 0) {
            summ = static_cast<uint16_t>(summ * 2);
            count = static_cast<uint8_t>(3 << shift);
            ++shift;
        }
    }
};

// The current coding interval of one symbol: [low, high) out of scale.
struct PpmSubRange {
    uint32_t low = 0;
    uint32_t high = 0;
    uint32_t scale = 0;
};

// The frequency sum of a table's unmasked states and their number. The SIMD form also leaves
// the running sum after each whole block of 16 states, so that a count can be found without
// walking the whole table.
struct PpmMaskedTotals {
    uint32_t sum = 0;
    uint32_t unmasked = 0;
    uint32_t blocks = 0;  // entries written to block_sums
};
constexpr uint32_t kPpmTotalsBlock = 16;
// Over the n (at most 256) states of table with char_mask mask; block_sums has room for 16
// entries. The best way this processor has (SIMD where it can), chosen once by the caller.
using PpmTotalsFunction = PpmMaskedTotals (*)(const uint8_t* mask, const uint8_t* table, uint32_t n,
                                              uint32_t* block_sums);
PpmTotalsFunction ppm_masked_totals_function();
// The index of the first of the n states of table whose symbol is symbol, or n.
using PpmFindFunction = uint32_t (*)(const uint8_t* table, uint32_t n, uint8_t symbol);
PpmFindFunction ppm_find_symbol_function();
// One way of doing either scan, for tests that compare the ways this processor has.
enum class PpmScanPath { kPortable, kSsse3, kAvx2 };
bool ppm_scan_path_available(PpmScanPath path);
PpmMaskedTotals ppm_masked_totals_on(PpmScanPath path, const uint8_t* mask, const uint8_t* table,
                                     uint32_t n, uint32_t* block_sums);
uint32_t ppm_find_symbol_on(PpmScanPath path, const uint8_t* table, uint32_t n, uint8_t symbol);

class PpmModel {
public:
    static constexpr uint32_t kStateSize = 6;
    static constexpr int kMaxFreq = 124;
    static constexpr int kBinTotalBits = 14;  // binary contexts code against 0x4000
    static constexpr uint32_t kBinScale = 1u << kBinTotalBits;
    static constexpr int kMaxOrder = 64;

    PpmArena arena;

    SeeContext see_cells[25][16];
    SeeContext dummy_see;
    uint32_t min_context = 0;
    uint32_t max_context = 0;
    uint32_t found_state = 0;
    int32_t num_masked = 0;
    int32_t init_esc = 0;
    int32_t order_fall = 0;
    int32_t max_order = 0;
    int32_t run_length = 0;
    int32_t init_run_length = 0;
    // An AND mask over frequencies: kMasked (0) for the symbols the current symbol's escapes
    // have excluded, 0xFF for the others.
    static constexpr uint8_t kMasked = 0;
    static constexpr uint8_t kOpen = 0xFF;
    uint8_t char_mask[256] = {};
    uint8_t ns_to_index[256] = {};
    uint8_t ns_to_bs_index[256] = {};
    uint8_t hb_to_flag[256] = {};
    uint8_t prev_success = 0;
    uint8_t hi_bits_flag = 0;
    uint16_t bin_summ[128][64] = {};
    PpmSubRange sub;
    // Restarts since start_model: all of them, and those because the text area was full.
    uint32_t restart_count = 0;
    uint32_t text_full_count = 0;

    void start_model(int order);
    void restart_model();
    // Step after a symbol has been coded, its state fs (found_state): follow the successor or
    // grow the model. Returns the new min_context, valid, or 0 when the next context is not a
    // valid one (never in a sound model), so that the coders need not check it before each
    // symbol; the decoder keeps it in a register for the next symbol.
    uint32_t after_symbol(uint32_t fs) {
        const uint32_t succ = successor(fs);
        if (order_fall == 0 && succ > arena.text_ptr()) {
            if (succ > arena.heap_end()) return 0;
            min_context = succ;
            max_context = succ;
            // prefetch_context_refs without its bound check, made just above
            prefetch_ref(arena.load32(succ + 4));
            prefetch_ref(arena.load32(succ + 8));
            return succ;
        }
        return update_model() ? min_context : 0;
    }

    // Record access.
    uint32_t num_stats(uint32_t ctx) const { return arena.load16(ctx); }
    void set_num_stats(uint32_t ctx, uint32_t v) { arena.store16(ctx, v); }
    uint32_t summ_freq(uint32_t ctx) const { return arena.load16(ctx + 2); }
    void set_summ_freq(uint32_t ctx, uint32_t v) { arena.store16(ctx + 2, v); }
    uint32_t stats(uint32_t ctx) const { return arena.load32(ctx + 4); }
    void set_stats(uint32_t ctx, uint32_t v) { arena.store32(ctx + 4, v); }
    uint32_t suffix(uint32_t ctx) const { return arena.load32(ctx + 8); }
    void set_suffix(uint32_t ctx, uint32_t v) { arena.store32(ctx + 8, v); }
    static uint32_t one_state(uint32_t ctx) { return ctx + 2; }

    uint8_t symbol(uint32_t s) const { return arena.base()[s]; }
    uint32_t freq(uint32_t s) const { return arena.base()[s + 1]; }
    void set_freq(uint32_t s, uint32_t v) { arena.store8(s + 1, v); }
    uint32_t successor(uint32_t s) const { return arena.load32(s + 2); }
    void set_successor(uint32_t s, uint32_t v) { arena.store32(s + 2, v); }
    void swap_states(uint32_t a, uint32_t b) {
        uint8_t t[kStateSize];
        uint8_t* m = arena.base();
        std::memcpy(t, m + a, kStateSize);
        std::memcpy(m + a, m + b, kStateSize);
        std::memcpy(m + b, t, kStateSize);
    }

    // A context reference must lie in (text_ptr, heap_end]; below it is raw text.
    // One unsigned compare: heap_end is never below text_ptr (both are 0 without a block).
    bool valid_context(uint32_t ctx) const {
        return __builtin_expect(ctx - arena.text_ptr() - 1 < arena.heap_end() - arena.text_ptr(), 1);
    }
    // A state table of n states must lie in (text_ptr, heap_end] and end inside the block.
    bool valid_table(uint32_t table, uint32_t n) const {
        return __builtin_expect(valid_context(table) && table + n * kStateSize <= arena.alloc_size(), 1);
    }

    // The coded state's successor is usually the next symbol's context, and a cache miss: start
    // loading it while the rest of this symbol is coded. The decoder asks for the likeliest
    // state's successor before it knows the symbol.
    void prefetch_successor(uint32_t s) const { prefetch_ref(successor(s)); }
    // The next symbol starts with what ctx refers to: its table (or, for one state, the word
    // at the same place is that state's successor, the context after a hit) and its suffix.
    void prefetch_context_refs(uint32_t ctx) const {
        if (ctx > arena.heap_end()) return;
        prefetch_ref(arena.load32(ctx + 4));
        prefetch_ref(arena.load32(ctx + 8));
    }
    // After the symbol the model update looks it up in the suffix's table (when the suffix has
    // several states; for one state the word read is not a table and the load is only wasted).
    void prefetch_suffix_table(uint32_t ctx) const {
        const uint32_t suf = suffix(ctx);
        prefetch_ref(arena.load32(suf <= arena.heap_end() ? suf + 4 : 4));
    }
    // A prefetch is only a hint and never faults, whatever the address: a reference is not
    // checked before its block is asked for (the address is formed as an integer, so that a
    // broken one is no pointer arithmetic out of the block either).
    void prefetch_ref(uint32_t ref) const {
        prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(arena.base()) + ref));
    }
    // GCC drops __builtin_prefetch in some inlined paths (those that may return early); the
    // instruction itself stays where it is written.
    [[gnu::always_inline]] static void prefetch(const void* p) {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }

    // --- Hooks of the coding steps. Each sets sub to the coded interval, then updates. ---

    // Binary context ctx: the probability cell of its state, or null when its suffix is broken.
    // found_state is the previous symbol's state here: never null between symbols (a start or
    // restart of the model sets one), and read inside the block even if it were.
    uint16_t* binary_cell(uint32_t ctx) {
        const uint8_t* const m = arena.base();
        const uint8_t* const s = m + one_state(ctx);
        const uint32_t suf = suffix(ctx);
        if (!valid_context(suf)) return nullptr;
        hi_bits_flag = hb_to_flag[m[found_state]];
        const uint32_t column = prev_success + ns_to_bs_index[(num_stats(suf) - 1) & 0xFF] +
                                hi_bits_flag + 2 * hb_to_flag[s[0]] + (run_length < 0 ? 32 : 0);
        return &bin_summ[(s[1] - 1) & 127][column];
    }
    void binary_hit(uint32_t ctx, uint16_t& b) {
        const uint32_t s = one_state(ctx);
        const uint32_t f = freq(s);
        found_state = s;
        if (f < 128) set_freq(s, f + 1);
        sub.low = 0;
        sub.high = b;
        b = static_cast<uint16_t>(b + 128 - ((b + 32) >> 7));
        prev_success = 1;
        ++run_length;
    }
    void binary_miss(uint32_t ctx, uint16_t& b) {
        sub.low = b;
        sub.high = kBinScale;
        b = static_cast<uint16_t>(b - ((b + 32) >> 7));
        init_esc = kExpEscape[(b >> 10) & 15];
        num_masked = 1;
        char_mask[arena.base()[one_state(ctx)]] = kMasked;
        prev_success = 0;
        found_state = 0;
    }

    // Context ctx with several states: its first state p was coded (sub.scale set).
    void first_hit_front(uint32_t ctx, uint32_t p) {
        const uint32_t hi = freq(p);
        sub.low = 0;
        sub.high = hi;
        prev_success = 2 * hi > sub.scale;
        run_length += prev_success;
        found_state = p;
        set_freq(p, hi + 4);
        set_summ_freq(ctx, summ_freq(ctx) + 4);
        if (hi + 4 > kMaxFreq) rescale(ctx);
    }
    // A later state p was coded; cum is the frequency sum up to and including p.
    void first_hit_later(uint32_t ctx, uint32_t p, uint32_t cum) {
        const uint32_t f = freq(p);
        sub.low = cum - f;
        sub.high = cum;
        found_state = p;
        prefetch_successor(p);
        const uint32_t f4 = (f + 4) & 0xFF;
        set_freq(p, f4);
        set_summ_freq(ctx, summ_freq(ctx) + 4);
        if (f4 > freq(p - kStateSize)) {
            swap_states(p, p - kStateSize);
            found_state = p - kStateSize;
            if (f4 > kMaxFreq) rescale(ctx);
        }
    }
    // Escape from ctx (found_state still names the previous symbol's state); total is the sum of
    // all frequencies.
    void first_escape(uint32_t ctx, uint32_t total) {
        const uint32_t n = num_stats(ctx);
        const uint8_t* p = arena.base() + stats(ctx);
        hi_bits_flag = hb_to_flag[arena.base()[found_state]];
        sub.low = total;
        sub.high = sub.scale;
        num_masked = static_cast<int32_t>(n);
        for (uint32_t i = 0; i < n; ++i, p += kStateSize) char_mask[*p] = kMasked;
        found_state = 0;
    }

    // Context ctx after an escape, with d unmasked symbols: the SEE cell and the escape estimate.
    // Null when the estimate needs a suffix that is broken.
    SeeContext* see_cell(uint32_t ctx, uint32_t d, uint32_t& esc) {
        const uint32_t n = num_stats(ctx);
        if (n == 256) {
            esc = 1;
            return &dummy_see;
        }
        const uint32_t suf = suffix(ctx);
        if (!valid_context(suf)) return nullptr;
        const int32_t diff = static_cast<int32_t>(d);
        SeeContext* cell = &see_cells[ns_to_index[(d - 1) & 0xFF]]
                                     [(diff < int32_t(num_stats(suf)) - int32_t(n)) +
                                      2 * (summ_freq(ctx) < 11 * n) + 4 * (num_masked > diff) +
                                      hi_bits_flag];
        esc = cell->mean();
        return cell;
    }
    // Scans ctx's table in order up to its d-th unmasked state: returns the number of states
    // scanned (the escape masks all of them), or 0 when fewer than d unmasked ones are found.
    // cum[i] is the frequency sum of the unmasked states among the first i + 1, so that the
    // coded state can be found by a binary search; cum[scanned - 1] is the total.
    // Precondition: valid_table(stats(ctx), num_stats(ctx)) and 1 <= d <= num_stats(ctx).
    uint32_t masked_scan(uint32_t ctx, uint32_t d, uint32_t* cum) const {
        const uint8_t* const table = arena.base() + stats(ctx);
        const uint32_t n = num_stats(ctx);
        uint32_t sum = 0;
        uint32_t unmasked = 0;  // 255 per unmasked state
        // Usually the d-th unmasked state is the last unmasked one, and the states after it are
        // masked already: scanning the whole table then gives the same sums and escape.
        const uint8_t* s = table;
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8, s += 8 * kStateSize) {
            scan_state(char_mask, s, sum, unmasked, cum[i]);
            scan_state(char_mask, s + kStateSize, sum, unmasked, cum[i + 1]);
            scan_state(char_mask, s + 2 * kStateSize, sum, unmasked, cum[i + 2]);
            scan_state(char_mask, s + 3 * kStateSize, sum, unmasked, cum[i + 3]);
            scan_state(char_mask, s + 4 * kStateSize, sum, unmasked, cum[i + 4]);
            scan_state(char_mask, s + 5 * kStateSize, sum, unmasked, cum[i + 5]);
            scan_state(char_mask, s + 6 * kStateSize, sum, unmasked, cum[i + 6]);
            scan_state(char_mask, s + 7 * kStateSize, sum, unmasked, cum[i + 7]);
        }
        for (; i < n; ++i, s += kStateSize) scan_state(char_mask, s, sum, unmasked, cum[i]);
        unmasked /= 255;
        if (unmasked <= d) return unmasked == d ? n : 0;
        // More unmasked states than d (a rescale of this context dropped symbols that longer
        // contexts still hold): the scan ends at the d-th.
        unmasked = 0;
        s = table;
        for (i = 0;; ++i, s += kStateSize) {
            unmasked += char_mask[s[0]] != kMasked;
            if (unmasked == d) return i + 1;
        }
    }
    // One state of masked_scan, without a branch: masked states come at random places, and a
    // branch on them is mispredicted about once per masked state. Always inlined, also in
    // builds for size, where a call per state would double the cost of the scan.
    [[gnu::always_inline]] static inline void scan_state(const uint8_t* mask, const uint8_t* state,
                                                         uint32_t& sum, uint32_t& unmasked,
                                                         uint32_t& out) {
        const uint32_t keep = mask[state[0]];
        const uint32_t freq = state[1];
        unmasked += keep;
        sum += freq & keep;
        out = sum;
    }
    // The first of the scanned states whose cum passes count (count < cum[scanned - 1]). A
    // binary search whose steps are selects, not branches: the outcome of each is random.
    static uint32_t find_cum(const uint32_t* cum, uint32_t scanned, uint32_t count) {
        uint32_t pos = 0;
        uint32_t len = scanned;
        while (len > 1) {
            const uint32_t half = len >> 1;
            pos += half & (0u - uint32_t(cum[pos + half - 1] <= count));
            len -= half;
        }
        return pos;
    }
    void masked_hit(uint32_t ctx, uint32_t p, SeeContext* cell, uint32_t cum) {
        const uint32_t f = freq(p);
        sub.low = cum - f;
        sub.high = cum;
        cell->update();
        found_state = p;
        prefetch_successor(p);
        const uint32_t f4 = (f + 4) & 0xFF;
        set_freq(p, f4);
        set_summ_freq(ctx, summ_freq(ctx) + 4);
        if (f4 > kMaxFreq) rescale(ctx);
        clear_mask();
        run_length = init_run_length;
    }
    // Escape: the first scanned states of ctx's table (from masked_scan) are all masked now.
    void masked_escape(uint32_t ctx, uint32_t scanned, SeeContext* cell, uint32_t total) {
        sub.low = total;
        sub.high = sub.scale;
        const uint8_t* p = arena.base() + stats(ctx);
        for (uint32_t i = 0; i < scanned; ++i, p += kStateSize) char_mask[*p] = kMasked;
        cell->summ = static_cast<uint16_t>(cell->summ + sub.scale);
        num_masked = static_cast<int32_t>(num_stats(ctx));
    }

private:
    static constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

    // Masks are set only while one symbol escapes from context to context; its hit ends them.
    // Sixteen stores in place, written out: GCC turns a loop of them back into a call to the
    // C library's memset, which costs more than the stores on some systems.
    void clear_mask() {
#ifdef __SSE2__
        const __m128i open = _mm_set1_epi8(static_cast<char>(kOpen));
        __m128i* const to = reinterpret_cast<__m128i*>(char_mask);
        [&]<size_t... I>(std::index_sequence<I...>) {
            (_mm_storeu_si128(to + I, open), ...);
        }(std::make_index_sequence<sizeof(char_mask) / 16>{});
#else
        std::memset(char_mask, kOpen, sizeof(char_mask));
#endif
    }
    void rescale(uint32_t ctx);
    bool update_model();
    uint32_t create_successors(bool skip, uint32_t p1);
    // The state of sym in ctx's table (ctx has several states), or 0. The tables are kept
    // sorted by frequency, so the first state is the one looked for more often than not.
    uint32_t find_state(uint32_t ctx, uint8_t sym) const {
        const uint32_t n = num_stats(ctx);
        const uint32_t table = stats(ctx);
        if (n - 1 > 255 || !valid_table(table, n)) return 0;  // also n = 0: nothing to find
        const uint8_t* const t = arena.base() + table;
        if (t[0] == sym) return table;
#ifdef __SSE2__
        // Most tables are short: the first eight states in three compares and no call. The
        // 48 bytes read may run past a short table, never past the block (alloc_size); bits
        // of bytes that are no state's symbol, or beyond the table, are dropped.
        if (table + 8 * kStateSize <= arena.alloc_size()) {
            const __m128i want = _mm_set1_epi8(static_cast<char>(sym));
            const auto hits16 = [&](int at) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
                return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))));
            };
            const uint32_t front = n < 8 ? n : 8;
            uint64_t hits = hits16(0) | hits16(16) << 16 | hits16(32) << 32;
            hits &= kSymbolBytes & ((uint64_t(1) << (kStateSize * front)) - 1);
            // The lowest bit set is the byte offset of the state in the table.
            if (hits != 0) return table + uint32_t(__builtin_ctzll(hits));
            if (n <= 8) return 0;
            const uint32_t i = find_symbol_(t + 8 * kStateSize, n - 8, sym);
            return i < n - 8 ? table + (8 + i) * kStateSize : 0;
        }
#endif
        const uint32_t i = find_symbol_(t, n, sym);
        return i < n ? table + i * kStateSize : 0;
    }
    // Bit 6i for the symbol byte of each of eight states.
    static constexpr uint64_t kSymbolBytes = 0x041041041041ull;

    const PpmFindFunction find_symbol_ = ppm_find_symbol_function();
};

}  // namespace zup
