/*
 * Keeps the adaptive statistics of a context model in step with the symbols coded. A hit ends in
 * `after_symbol`, which follows the state's successor if it can and otherwise calls
 * `update_model`; that adds the symbol to the longer contexts that escaped and asks
 * `create_successors` for deeper contexts where a successor is still a text position. `rescale`
 * runs earlier, from the hit hooks, once a frequency passes `kMaxFreq`. They share `found_state`,
 * `min_context`, `max_context` and `order_fall`, and records are arena offsets with 0 as null.
 * When memory or a reference fails, the model is rebuilt from its root, so `start_model` must come
 * before any coding.
 */
#include "codec/ppm/ppm_model.h"

#include <algorithm>
#include <bit>

namespace zup {

namespace {

constexpr uint32_t kS = PpmModel::kStateSize;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

void PpmModel::start_model(int order) {
    // Set before the restart, which derives `init_run_length` and `order_fall` from it.
    max_order = order;
    restart_model();
    restart_count = text_full_count = 0;

    // Even values leave bit 0 of the `bin_summ` column to `prev_success`. With at most 6 here, 8
    // and 16 from the symbol flags and 32 from the run length, the column never passes 63.
    ns_to_bs_index[0] = 0;
    ns_to_bs_index[1] = 2;
    std::fill(ns_to_bs_index + 2, ns_to_bs_index + 11, 4);
    std::fill(ns_to_bs_index + 11, ns_to_bs_index + 256, 6);

    // 0, 1, 2, then each next value repeated once more than the one before.
    int i = 0;
    for (; i < 3; ++i) ns_to_index[i] = static_cast<uint8_t>(i);
    // Index 3 gets 3, 4 and 5 get 4, and 6 to 8 get 5. The runs end exactly at index 255 with 24,
    // the last row of `see_cells`.
    for (int m = i, k = 1, step = 1; i < 256; ++i) {
        ns_to_index[i] = static_cast<uint8_t>(m);
        if (--k == 0) {
            k = ++step;
            ++m;
        }
    }

    std::fill(hb_to_flag, hb_to_flag + 0x40, 0);
    std::fill(hb_to_flag + 0x40, hb_to_flag + 0x100, 8);
    // A shift of 7 makes `update()` do nothing, so this cell never adapts.
    dummy_see.shift = 7;
}

// Builds the order-0 root, with each byte value at frequency 1, and resets the adaptive cells. The
// lookup tables of `start_model` and the two restart counters are left as they are.
void PpmModel::restart_model() {
    clear_mask();
    arena.init_arena();
    // Order 6 gives -7; from order 12 upwards it stays at -13.
    init_run_length = -std::min(max_order, 12) - 1;

    const uint32_t root = arena.alloc_context();
    min_context = max_context = root;
    set_suffix(root, 0);
    order_fall = max_order;
    set_num_stats(root, 256);
    // 256 states of frequency 1, plus 1 as the escape share.
    set_summ_freq(root, 257);
    // Two 6-byte states fit in a unit, so 128 units hold 256 states.
    const uint32_t table = arena.alloc_units(128);
    set_stats(root, table);
    found_state = table;
    uint8_t* m = arena.base();
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t s = table + i * kS;
        m[s] = static_cast<uint8_t>(i);
        m[s + 1] = 1;
        set_successor(s, 0);
    }
    run_length = init_run_length;
    prev_success = 0;

    // Row i serves frequency i + 1, and columns eight apart start alike. Column 0 starts at 16384
    // - 15581 / 2 = 8594 in row 0 and at 16264 in row 127.
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 8; ++k)
            for (int col = k; col < 64; col += 8)
                bin_summ[i][col] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < 25; ++i)
        for (SeeContext& cell : see_cells[i]) {
            // Scaled by the shift of 3, so the first `mean()` returns 5 * i + 10, which is 10 for
            // row 0.
            cell.summ = static_cast<uint16_t>((5 * i + 10) << 3);
            cell.shift = 3;
            cell.count = 4;
        }
}

// Halves the frequencies of `ctx`, re-sorts its table and drops states that reach 0. `found_state`
// must lie in this table on entry; on return it names the same symbol, possibly at a new offset,
// so callers must not reuse old state offsets.
void PpmModel::rescale(uint32_t ctx) {
    const uint32_t old_ns = num_stats(ctx);
    const uint32_t table = stats(ctx);
    uint8_t* m = arena.base();

    // The found state moves to the front, the states before it one place down.
    if (found_state != table) {
        uint8_t tmp[kS];
        std::memcpy(tmp, m + found_state, kS);
        std::memmove(m + table + kS, m + table, found_state - table);
        std::memcpy(m + table, tmp, kS);
    }
    set_freq(table, freq(table) + 4);
    set_summ_freq(ctx, summ_freq(ctx) + 4);
    // What `summ_freq` holds beyond the frequencies is the escape share; the loop below subtracts
    // the remaining states.
    int32_t esc = int32_t(summ_freq(ctx)) - int32_t(freq(table));
    // Rounds the halves up unless `order_fall` is 0. A frequency of 1 therefore survives in the
    // first case and becomes 0 in the second.
    const uint32_t adder = order_fall != 0;

    // The halved frequencies are kept in registers as they are stored: reading each back from
    // the table would chain every state to the store of the one before.
    uint32_t above = (freq(table) + adder) >> 1;  // the frequency at p - kS
    set_freq(table, above);
    uint32_t summ = above;
    uint32_t p = table;
    for (uint32_t i = 1; i < old_ns; ++i) {
        p += kS;
        const uint32_t old_freq = freq(p);
        esc -= int32_t(old_freq);
        const uint32_t f = (old_freq + adder) >> 1;
        set_freq(p, f);
        summ += f;
        if (f > above) {
            // Keep the table sorted: move p up below the first state that is not smaller. The
            // state now at p is the one that stood above it, so `above` stays.
            uint8_t tmp[kS];
            std::memcpy(tmp, m + p, kS);
            uint32_t p1 = p;
            do {
                std::memcpy(m + p1, m + p1 - kS, kS);
                p1 -= kS;
            } while (p1 != table && f > freq(p1 - kS));
            std::memcpy(m + p1, tmp, kS);
        } else {
            above = f;
        }
    }
    set_summ_freq(ctx, summ);

    uint32_t ns = old_ns;
    // The table is sorted now, so zeros can only be at its end. Each dropped state adds 1 to the
    // escape share.
    if (freq(p) == 0) {
        uint32_t zeros = 0;
        do {
            ++zeros;
            p -= kS;
        } while (p != table && freq(p) == 0);
        esc += int32_t(zeros);
        ns -= zeros;
        set_num_stats(ctx, ns);
        // A single state lives inside the context, over `summ_freq` and `stats`, so it is copied
        // out first and no sum is stored. Its frequency shrinks along with the escape share:
        // frequency 10 with share 5 becomes 5 with 2, then 3 with 1.
        if (ns == 1) {
            uint8_t tmp[kS];
            std::memcpy(tmp, m + table, kS);
            do {
                tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
                esc >>= 1;
            } while (esc > 1);
            arena.insert_free(table, PpmArena::units_to_index(int((old_ns + 1) >> 1)));
            std::memcpy(m + one_state(ctx), tmp, kS);
            found_state = one_state(ctx);
            return;
        }
    }
    // Halves the escape share, rounding up: 5 becomes 3.
    esc -= esc >> 1;
    set_summ_freq(ctx, summ_freq(ctx) + uint32_t(esc));
    // Sizes in units of two states: going from 10 states to 9 still needs 5 units, and the table
    // stays as it is.
    const int n0 = int((old_ns + 1) >> 1);
    const int n1 = int((ns + 1) >> 1);
    if (n0 != n1) set_stats(ctx, arena.shrink_units(table, n0, n1));
    found_state = stats(ctx);
}

// Walks the suffixes from `min_context`, collecting states whose successor is still the text
// position `up`, then gives each a new one-state context. `skip` leaves out `found_state`, whose
// successor the caller sets; `p1`, if not 0, is the symbol's state in the first suffix, already
// looked up. Returns the context for the longest order, or 0 on failure, after which the caller
// must restart the model.
uint32_t PpmModel::create_successors(bool skip, uint32_t p1) {
    uint32_t pc = min_context;
    const uint32_t up = successor(found_state);
    const uint8_t sym = symbol(found_state);
    uint32_t chain[kMaxOrder + 1];
    int count = 0;
    uint32_t p = 0;

    if (!skip) {
        chain[count++] = found_state;
        if (suffix(pc) == 0) goto no_loop;
    }
    if (p1 != 0) {
        p = p1;
        pc = suffix(pc);
        goto loop_entry;
    }
    do {
        pc = suffix(pc);
        if (!valid_context(pc)) return 0;
        if (num_stats(pc) != 1) {
            p = find_state(pc, sym);
            if (p == 0) return 0;
        } else {
            p = one_state(pc);
        }
    loop_entry:
        // A different successor means the deeper context exists already from here down; it becomes
        // the suffix of the shortest new one.
        if (successor(p) != up) {
            pc = successor(p);
            break;
        }
        if (count == kMaxOrder + 1) return 0;
        chain[count++] = p;
    } while (suffix(pc) != 0);

no_loop:
    // Nothing was collected, so the context found is used directly.
    if (count == 0) return pc;
    // pc may be a raw text position here; it is read like a context, inside the block.
    if (up == 0 || up >= arena.alloc_size() || pc + PpmArena::kUnitSize > arena.alloc_size())
        return 0;
    {
        // The text byte at `up` becomes the only symbol of the new contexts, and the position
        // after it their successor, to be expanded in the same way later.
        const uint8_t up_symbol = arena.base()[up];
        const uint32_t up_successor = up + 1;
        uint32_t up_freq;
        if (num_stats(pc) != 1) {
            if (pc <= arena.text_ptr()) return 0;
            const uint32_t q = find_state(pc, up_symbol);
            if (q == 0) return 0;
            // Derives the starting frequency from the symbol's share in the shorter context. With
            // s0 = 10, a cf of 2 gives 1, 3 gives 2 and 12 gives 1 + 53 / 20 = 3.
            const uint32_t cf = freq(q) - 1;
            uint32_t s0 = summ_freq(pc) - num_stats(pc) - cf;
            if (s0 == 0) s0 = 1;  // the escape share keeps s0 above 0 in a sound model
            up_freq = 1 + (2 * cf <= s0 ? uint32_t(5 * cf > s0) : (2 * cf + 3 * s0 - 1) / (2 * s0));
        } else {
            up_freq = freq(one_state(pc));
        }
        // Each new context is one unit: num_stats 1 and its state (up_symbol, up_freq,
        // up_successor) in the first eight bytes, the same for all of them, then the suffix.
        uint8_t bytes[8];
        const uint16_t one = 1;
        std::memcpy(bytes, &one, 2);
        bytes[2] = up_symbol;
        bytes[3] = static_cast<uint8_t>(up_freq);
        std::memcpy(bytes + 4, &up_successor, 4);
        uint64_t head;
        std::memcpy(&head, bytes, 8);
        uint8_t* const m = arena.base();
        // Usually the free gap holds the whole chain: taken in one step, the stores below need
        // not reload the arena's bounds after each context.
        if (uint32_t ctx = arena.take_contexts(uint32_t(count)); ctx != 0) {
            // The chain is emptied from its end, shortest context first, so that each new context
            // can take the one before as its suffix. The units are filled from the highest address
            // down.
            do {
                std::memcpy(m + ctx, &head, 8);
                std::memcpy(m + ctx + 8, &pc, 4);
                std::memcpy(m + chain[--count] + 2, &ctx, 4);
                pc = ctx;
                ctx -= PpmArena::kUnitSize;
            } while (count != 0);
            return pc;
        }
        // The same links, one allocation at a time. A failure midway leaves part of the chain
        // linked, which is harmless only because both callers then rebuild the model.
        do {
            const uint32_t ctx = arena.alloc_context();
            if (ctx == 0) return 0;
            std::memcpy(m + ctx, &head, 8);
            std::memcpy(m + ctx + 8, &pc, 4);
            std::memcpy(m + chain[--count] + 2, &ctx, 4);  // the successor of the chain's state
            pc = ctx;
        } while (count != 0);
    }
    return pc;
}

// Updates the model after a symbol whose successor cannot simply be followed. Returns false if the
// next context is not valid; a restart returns true, since `min_context` is then the new root.
bool PpmModel::update_model() {
    uint8_t* m = arena.base();
    const uint8_t fs_symbol = symbol(found_state);
    const uint32_t fs_freq = freq(found_state);
    uint32_t fs_successor = successor(found_state);
    uint32_t p = 0;
    uint32_t successor_ref;
    uint32_t ns;
    uint32_t s0;

    // Only symbols with a frequency below 31 also strengthen their state in the next shorter
    // context.
    if (fs_freq < kMaxFreq / 4) {
        const uint32_t c = suffix(min_context);
        if (c != 0 && c + PpmArena::kUnitSize <= arena.alloc_size()) {
            if (num_stats(c) != 1) {
                p = find_state(c, fs_symbol);
                if (p != 0) {
                    // Moved up one place even on a tie, as the increase below would put it ahead.
                    if (p != stats(c) && freq(p) >= freq(p - kS)) {
                        swap_states(p, p - kS);
                        p -= kS;
                    }
                    // At most 114 + 2 = 116 results, so this path never needs a rescale.
                    if (freq(p) < kMaxFreq - 9) {
                        set_freq(p, freq(p) + 2);
                        set_summ_freq(c, summ_freq(c) + 2);
                    }
                }
            } else {
                p = one_state(c);
                if (freq(p) < 32) set_freq(p, freq(p) + 1);
            }
            // When new contexts are made, their suffix is usually p's successor.
            if (p != 0) prefetch_successor(p);
        }
    }

    // At full order no longer context can be added, so nothing is written to the text; the found
    // state only gets its deeper context of the same order.
    if (order_fall == 0) {
        const uint32_t ctx = create_successors(true, p);
        set_successor(found_state, ctx);
        min_context = max_context = ctx;
        if (ctx == 0) goto restart;
        return valid_context(ctx);
    }

    // Until contexts are built for them, the states added below use this text position as their
    // successor.
    successor_ref = arena.put_text(fs_symbol);
    if (successor_ref >= arena.fake_units_start()) {
        ++text_full_count;
        goto restart;
    }

    if (fs_successor != 0) {
        if (fs_successor <= arena.text_ptr()) {
            fs_successor = create_successors(false, p);
            if (fs_successor == 0) goto restart;
        }
        // With full order reached, the new states can point straight to the context, and the text
        // byte just written is taken back if an escape left contexts to extend.
        if (--order_fall == 0) {
            successor_ref = fs_successor;
            if (max_context != min_context) arena.unput_text();
        }
    } else {
        // A successor of 0 is how `restart_model` leaves the root's states. It now gets the text
        // position, and coding goes on from the same context.
        set_successor(found_state, successor_ref);
        fs_successor = min_context;
    }

    ns = num_stats(min_context);
    s0 = summ_freq(min_context) - ns - (fs_freq - 1);
    // Adds the symbol to each context that escaped, from the longest down to just before the one
    // that coded it. Without an escape the two are equal and the loop does nothing.
    for (uint32_t pc = max_context; pc != min_context; pc = suffix(pc)) {
        if (!valid_context(pc)) goto restart;
        const uint32_t ns1 = num_stats(pc);
        // summ_freq is kept in a local and written back once; it is a 16-bit field, so every
        // step wraps as a store of it would.
        uint32_t table;
        uint32_t summ;
        if (ns1 != 1) {
            table = stats(pc);
            // An even count fills its last unit, so room is needed before the new state is
            // written; an odd count leaves one slot free.
            if ((ns1 & 1) == 0) {
                table = arena.expand_units(table, int(ns1 >> 1));
                if (table == 0) goto restart;
                set_stats(pc, table);
            }
            summ = summ_freq(pc);
            // Small contexts gain extra weight: with ns1 = 2, ns = 8 and a sum of 10, the steps of
            // 1 and 2 both apply and give 13.
            summ = (summ + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1))) & 0xFFFF;
        } else {
            table = arena.alloc_units(1);
            if (table == 0) goto restart;
            // Copied before `set_stats`, which overwrites part of the inline state.
            std::memcpy(m + table, m + one_state(pc), kS);
            set_stats(pc, table);
            // Doubles a frequency below 30, so 29 becomes 58; from 30 on it is set to 120.
            const uint32_t f = freq(table) < kMaxFreq / 4 - 1 ? freq(table) * 2 : kMaxFreq - 4;
            set_freq(table, f);
            summ = (f + uint32_t(init_esc) + (ns > 3)) & 0xFFFF;
        }
        // Estimates the new state's frequency from the symbol's share in the shorter context. With
        // a sum of 10 and s0 = 20, sf is 30: fs_freq 2 gives cf = 64 and frequency 2, while
        // fs_freq 10 gives cf = 320 and frequency 5. The result lies between 1 and 7.
        uint32_t cf = 2 * fs_freq * (summ + 6);
        const uint32_t sf = s0 + summ;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            summ += 3;
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            summ += cf;
        }
        const uint32_t at = table + ns1 * kS;  // the new state
        m[at] = fs_symbol;
        m[at + 1] = static_cast<uint8_t>(cf);
        std::memcpy(m + at + 2, &successor_ref, 4);
        static_assert(std::endian::native == std::endian::little, "num_stats is the low half");
        const uint32_t fields = ((ns1 + 1) & 0xFFFF) | summ << 16;  // num_stats and summ_freq
        std::memcpy(m + pc, &fields, 4);
    }
    // Equal again, so the next symbol starts with no escapes behind it.
    max_context = min_context = fs_successor;
    prefetch_context_refs(fs_successor);
    return valid_context(fs_successor);

restart:
    ++restart_count;
    restart_model();
    return true;
}

}  // namespace zup
