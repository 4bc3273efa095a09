#include "codec/ppm/ppm_decoder.h"

namespace zup {

namespace {

constexpr uint32_t kS = PpmModel::kStateSize;

// PPM block header, first byte: bit 7 marks PPM, bit 6 a new escape byte follows, bit 5 a new
// model (memory byte follows), bits 0-4 the order code.
constexpr uint8_t kFlagNewEscape = 0x40;
constexpr uint8_t kFlagNewModel = 0x20;
constexpr uint8_t kOrderMask = 0x1F;

}  // namespace

PpmDecoder::PpmDecoder() = default;
PpmDecoder::~PpmDecoder() { model_.arena.stop_arena(); }

bool PpmDecoder::init_model(LzInput& input, int32_t& ppm_escape) {
    input_ = &input;
    const uint8_t flags = next_byte();
    const bool new_model = (flags & kFlagNewModel) != 0;
    uint32_t memory_byte = 0;
    if (new_model) {
        memory_byte = next_byte();  // arena size in MiB - 1
    } else if (model_.arena.size() == 0) {
        return false;  // nothing to continue
    }
    if (flags & kFlagNewEscape) ppm_escape = next_byte();

    range_.low = 0;
    range_.code = 0;
    range_.size = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) range_.code = (range_.code << 8) | next_byte();

    if (new_model) {
        // Codes 1-15 give orders 2-16, codes 16-31 orders 19, 22, ..., 64.
        int order = (flags & kOrderMask) + 1;
        if (order > 16) order = 16 + (order - 16) * 3;
        if (order == 1) {
            model_.arena.stop_arena();
            model_.min_context = model_.max_context = model_.found_state = 0;
            return false;
        }
        model_.arena.start_arena(memory_byte + 1);
        model_.start_model(order);
    }
    return model_.min_context != 0;
}

int PpmDecoder::decode_binary(Range& r, uint32_t ctx) {
    PpmModel& m = model_;
    const uint32_t succ = m.successor(PpmModel::one_state(ctx));
    m.prefetch_ref(succ);
    // A hit is followed by a model update, which looks in the suffix's table, only when the
    // successor is not yet a context of the longest order (after_symbol). A miss walks to the
    // suffix and finds the table in flight either way, or soon after.
    if (m.order_fall != 0 || succ <= m.arena.text_ptr()) m.prefetch_suffix_table(ctx);
    uint16_t* cell = m.binary_cell(ctx);
    if (cell == nullptr) return -1;
    // The count (code - low) / size is below the cell's share exactly when code - low is below
    // size times the share (which fits: size < 2^18 here, the share < 2^14). No division on
    // the path of the most frequent symbols.
    r.size >>= PpmModel::kBinTotalBits;
    const uint32_t share = *cell;
    if (r.code - r.low < r.size * share) {
        m.binary_hit(ctx, *cell);
        // [0, share): low stays; the size cannot reach 0 (at least 2 times at least 1).
        r.size *= share;
        return 1;
    }
    m.binary_miss(ctx, *cell);
    return decode_range(r) ? 0 : -1;
}

bool PpmDecoder::decode_first(Range& r, uint32_t ctx) {
    PpmModel& m = model_;
    const uint8_t* const base = m.arena.base();
    const uint32_t n = m.num_stats(ctx);
    const uint32_t scale = m.summ_freq(ctx);
    const uint32_t table = m.stats(ctx);
    // As for a binary context, judged by the likeliest state, the first.
    const uint32_t succ = m.successor(table);
    m.prefetch_ref(succ);
    if (m.order_fall != 0 || succ <= m.arena.text_ptr()) m.prefetch_suffix_table(ctx);
    if (!scale_range(r, scale)) return false;
    // The count the offset points at, offset / size, is never computed: count < c exactly
    // when offset < c * size (for c <= scale the product fits, as scale * size <= the range),
    // so the decisions below need no second division, the slowest step of a symbol here.
    const uint32_t offset = r.code - r.low;
    if (offset >= scale * r.size) return false;  // count >= scale
    m.sub.scale = scale;

    // The caller checked that the table lies inside the block.
    const uint8_t* p = base + table;
    uint32_t hi = p[1];
    // The range is narrowed here from values in registers rather than through the model's
    // sub-range (stored by the hooks for the encoder): the next symbol's division waits on it.
    if (offset < hi * r.size) {
        m.first_hit_front(ctx, table);
        r.size *= hi;  // [0, hi)
        return true;
    }
    m.prev_success = 0;
    const uint8_t* const end = p + n * kS;
    while ((p += kS) != end) {
        const uint32_t f = p[1];
        hi += f;
        if (hi * r.size > offset) {
            m.first_hit_later(ctx, uint32_t(p - base), hi);
            r.low += r.size * (hi - f);  // [hi - f, hi)
            r.size *= f;
            return true;
        }
    }
    m.first_escape(ctx, hi);
    return decode_range(r);
}

// min_context must be valid: the callers check it once, and every step of the model keeps it so
// (after_symbol, update_model and the walk below only ever set a checked context).
// ctx is min_context on entry and the next symbol's on return: carried in a register from
// symbol to symbol, it is not read back from the model, which the critical path would wait on.
int PpmDecoder::decode_symbol(Range& r, uint32_t& ctx) {
    PpmModel& m = model_;
    const uint32_t n = m.num_stats(ctx);
    uint32_t fs;
    if (n == 1) {
        const int hit = decode_binary(r, ctx);
        if (hit < 0) return -1;
        if (hit != 0) {  // the most frequent path: no escape to follow
            fs = PpmModel::one_state(ctx);
            goto coded;
        }
    } else {
        if (!m.valid_table(m.stats(ctx), n)) return -1;
        if (!decode_first(r, ctx)) return -1;
    }

    while (m.found_state == 0) {
        if (!normalize(r)) return -1;
        // Walk down to the first shorter context with symbols not yet excluded. The step count
        // stays in a register and is added to order_fall once.
        int32_t steps = 0;
        do {
            ctx = m.suffix(ctx);
            if (!m.valid_context(ctx) || ++steps > 256) {
                m.order_fall += steps;
                m.min_context = ctx;
                return -1;
            }
        } while (int32_t(m.num_stats(ctx)) == m.num_masked);
        m.order_fall += steps;
        m.min_context = ctx;
        MaskedStep step;
        if (!masked_setup(ctx, step)) return -1;
        uint32_t count;
        if (!current_count(r, step.scale, count)) return -1;
        m.sub.scale = step.scale;
        masked_symbol(ctx, step, count);
        if (!decode_range(r)) return -1;
    }

    fs = m.found_state;
coded:
    const int symbol = m.symbol(fs);
    ctx = m.after_symbol(fs);
    if (ctx == 0) return -1;
    if (!normalize(r)) return -1;
    return symbol;
}

bool PpmDecoder::ready() const {
    return input_ != nullptr && model_.valid_context(model_.min_context);
}

// One character is a run of at most one with no escape byte (-2 matches none): the symbol
// decoder is inlined in one place only, decode_run's loop.
int PpmDecoder::decode_char() {
    uint8_t c = 0;
    uint32_t stored = 0;
    const int result = decode_run(&c, 1, -2, INT32_MAX, stored);
    return stored != 0 ? c : result;
}

int PpmDecoder::decode_run(uint8_t* out, uint32_t max, int escape, int32_t border,
                           uint32_t& stored) {
    if (!ready()) {
        stored = 0;
        return -1;
    }
    Range r = range_;
    border_ = border;
    r.past = input_->pos() > border;
    int result = kRunLimit;
    uint32_t ctx = model_.min_context;
    uint8_t* to = out;
    uint8_t* const end = out + max;
    // The first character is decoded whatever the limits say, as a single decode_char would be:
    // near the end of the input the caller relies on that to make progress.
    do {
        const int c = decode_symbol(r, ctx);
        if (c == escape || c < 0) {
            result = c;
            break;
        }
        *to++ = static_cast<uint8_t>(c);
    } while (to < end && !r.past);
    range_ = r;
    stored = uint32_t(to - out);
    return result;
}

bool PpmDecoder::masked_setup(uint32_t ctx, MaskedStep& step) {
    PpmModel& m = model_;
    const uint32_t n = m.num_stats(ctx);
    if (n > 256 || int32_t(n) <= m.num_masked) return false;
    if (!m.valid_table(m.stats(ctx), n)) return false;
    const uint32_t d = n - uint32_t(m.num_masked);
    uint32_t esc;
    step.cell = m.see_cell(ctx, d, esc);
    if (step.cell == nullptr) return false;
    // Usually exactly d states are unmasked and the step covers the whole table; only the rare
    // table with more (see masked_scan) needs the scan that stops at the d-th.
    const PpmMaskedTotals totals =
        masked_totals_(m.char_mask, m.arena.base() + m.stats(ctx), n, step.block_sums);
    step.blocks = totals.blocks;
    if (totals.unmasked < d) return false;
    if (totals.unmasked == d) {
        step.scanned = n;
        step.total = totals.sum;
        step.has_cum = false;
    } else {
        step.scanned = m.masked_scan(ctx, d, step.cum);
        if (step.scanned == 0) return false;
        step.total = step.cum[step.scanned - 1];
        step.has_cum = true;
    }
    step.scale = esc + step.total;
    return true;
}

void PpmDecoder::masked_symbol(uint32_t ctx, const MaskedStep& step, uint32_t count) {
    PpmModel& m = model_;
    if (count >= step.total) {
        m.masked_escape(ctx, step.scanned, step.cell, step.total);
        return;
    }
    const uint32_t table = m.stats(ctx);
    if (step.has_cum) {
        const uint32_t i = PpmModel::find_cum(step.cum, step.scanned, count);
        m.masked_hit(ctx, table + i * kS, step.cell, step.cum[i]);
        return;
    }
    // The first state whose running sum of unmasked frequencies passes count; masked states
    // add nothing, so it is an unmasked one, and count < total ends the walk inside the table.
    // The walk starts at the block that holds it.
    uint32_t block = 0;
    while (block < step.blocks && step.block_sums[block] <= count) ++block;
    uint32_t sum = block != 0 ? step.block_sums[block - 1] : 0;
    const uint8_t* const base = m.arena.base();
    const uint8_t* s = base + table + block * kPpmTotalsBlock * kS;
    for (;; s += kS) {
        sum += s[1] & m.char_mask[s[0]];
        if (sum > count) break;
    }
    m.masked_hit(ctx, uint32_t(s - base), step.cell, sum);
}

}  // namespace zup
