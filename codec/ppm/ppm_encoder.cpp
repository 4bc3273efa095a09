/*
 * Codes characters with a PPM model and a 32-bit range coder, framed as blocks. begin_block must
 * come first, as it sets the output vector, writes the header and resets the range. The put_
 * methods then turn literals, matches, runs and filter records into characters, and end_block or
 * end_file closes with a code and a flush. Each character passes through put_char to encode_char,
 * which looks it up in the model, narrows the range and updates the model. A failure sets ok_ to
 * false, and later characters are dropped.
 */
#include "codec/ppm/ppm_encoder.h"

#include <algorithm>

namespace zup {

namespace {

constexpr uint32_t kS = PpmModel::kStateSize;
// The low five bits of the flags byte stay free for the order code, 1 to 31.
constexpr uint8_t kFlagPpm = 0x80;
constexpr uint8_t kFlagNewEscape = 0x40;
constexpr uint8_t kFlagNewModel = 0x20;

enum EscapeCode : uint8_t {
    kCodeNextBlock = 0,
    kCodeLiteralEscape = 1,
    kCodeEndOfFile = 2,
    kCodeFilter = 3,
    kCodeMatch = 4,
    kCodeRun = 5,
};

}  // namespace

int PpmEncoder::order_code(int order) {
    if (order >= 2 && order <= 16) return order - 1;
    // Above 16 one order in three has a code: 19 gives 16, 22 gives 17 and 64 gives 31.
    if (order > 16 && order <= 64 && (order - 16) % 3 == 0) return 15 + (order - 16) / 3;
    return -1;
}

bool PpmEncoder::begin_block(std::vector<uint8_t>* out, bool new_model, int order, int memory_mib,
                             int escape) {
    const int code = order_code(order);
    // Both checks come before out_ is set or a byte is written, so a refused block leaves output
    // and coder as they were.
    if (new_model && (code < 0 || memory_mib < 1 || memory_mib > 256)) return false;
    if (!new_model && !has_model()) return false;
    out_ = out;
    uint8_t flags = kFlagPpm;
    // Order 6 has code 5, so with a new escape the flags become 0x80 | 0x20 | 0x40 | 5 = 0xE5.
    if (new_model) flags |= kFlagNewModel | static_cast<uint8_t>(code);
    if (escape >= 0) flags |= kFlagNewEscape;
    out_->push_back(flags);
    if (new_model) out_->push_back(static_cast<uint8_t>(memory_mib - 1));
    if (escape >= 0) {
        escape_ = escape & 0xFF;
        out_->push_back(static_cast<uint8_t>(escape_));
    }
    range_low_ = 0;
    range_size_ = 0xFFFFFFFF;
    if (new_model) {
        model_.arena.start_arena(uint32_t(memory_mib));
        model_.start_model(order);
    }
    return true;
}

void PpmEncoder::put_literal(uint8_t c) {
    if (c == escape_) {
        put_code(kCodeLiteralEscape);
    } else {
        put_char(c);
    }
}

void PpmEncoder::put_match(uint32_t distance, uint32_t length) {
    // Distance 1000 is sent as 998, the characters 0x00, 0x03, 0xE6, and length 100 as 68. The
    // casts keep one byte each, so the caller must stay within the ranges.
    const uint32_t d = distance - 2;
    put_code(kCodeMatch);
    put_char(static_cast<uint8_t>(d >> 16));
    put_char(static_cast<uint8_t>(d >> 8));
    put_char(static_cast<uint8_t>(d));
    put_char(static_cast<uint8_t>(length - 32));
}

void PpmEncoder::put_run(uint32_t length) {
    put_code(kCodeRun);
    put_char(static_cast<uint8_t>(length - 4));
}

void PpmEncoder::put_filter_record(uint8_t flags, const uint8_t* body, uint32_t size) {
    // Record length: 1-6 in the flags, 7-262 as one byte + 7, else two bytes, MSB first.
    flags &= 0xF8;
    put_code(kCodeFilter);
    // Size 6 puts 5 in the flags; 7 puts 6 there and sends 0; 263 puts 7 there and sends 0x01,
    // 0x07. Size 0 takes the two-byte form too, and size must fit in 16 bits.
    if (size >= 1 && size <= 6) {
        put_char(static_cast<uint8_t>(flags | (size - 1)));
    } else if (size >= 7 && size <= 262) {
        put_char(static_cast<uint8_t>(flags | 6));
        put_char(static_cast<uint8_t>(size - 7));
    } else {
        put_char(static_cast<uint8_t>(flags | 7));
        put_char(static_cast<uint8_t>(size >> 8));
        put_char(static_cast<uint8_t>(size));
    }
    for (uint32_t i = 0; i < size; ++i) put_char(body[i]);
}

void PpmEncoder::end_block() {
    put_code(kCodeNextBlock);
    flush();
}

void PpmEncoder::end_file() {
    put_code(kCodeEndOfFile);
    flush();
}

void PpmEncoder::put_char(uint8_t c) {
    if (!ok_) return;
    if (!encode_char(c)) ok_ = false;
}

// The decoder's decode_char with the state found by symbol instead of by count.
bool PpmEncoder::encode_char(uint8_t c) {
    PpmModel& m = model_;
    uint32_t ctx = m.min_context;
    if (!m.valid_context(ctx)) return false;
    const uint32_t n = m.num_stats(ctx);
    if (n != 1) {
        if (!m.valid_table(m.stats(ctx), n)) return false;
        const uint32_t scale = m.summ_freq(ctx);
        m.sub.scale = scale;
        uint32_t p = m.stats(ctx);
        // hi sums the frequencies up to and including p: with 5, 3 and 2, a hit on the third
        // symbol passes 10 to the model.
        uint32_t hi = m.freq(p);
        if (m.symbol(p) == c) {
            m.first_hit_front(ctx, p);
        } else {
            if (m.found_state == 0) return false;
            m.prev_success = 0;
            bool hit = false;
            for (uint32_t i = 1; i < n; ++i) {
                p += kS;
                hi += m.freq(p);
                if (m.symbol(p) == c) {
                    m.first_hit_later(ctx, p, hi);
                    hit = true;
                    break;
                }
            }
            if (!hit) m.first_escape(ctx, hi);
        }
        encode(m.sub.low, m.sub.high, scale);
    } else {
        uint16_t* cell = m.binary_cell(ctx);
        if (cell == nullptr) return false;
        if (m.symbol(PpmModel::one_state(ctx)) == c) m.binary_hit(ctx, *cell);
        else m.binary_miss(ctx, *cell);
        // The binary total is a power of two, so a shift does the work of the division in encode.
        range_size_ >>= PpmModel::kBinTotalBits;
        range_low_ += range_size_ * m.sub.low;
        range_size_ *= m.sub.high - m.sub.low;
    }

    // While found_state is 0 the step just coded was an escape, so the search goes on in shorter
    // contexts. A context with exactly num_masked symbols is skipped, as it has nothing new to
    // offer.
    while (m.found_state == 0) {
        normalize();
        int steps = 0;
        do {
            ++m.order_fall;
            ctx = m.suffix(ctx);
            m.min_context = ctx;
            // The step limit ends the walk even if damaged suffix links form a loop.
            if (!m.valid_context(ctx) || ++steps > 256) return false;
        } while (int32_t(m.num_stats(ctx)) == m.num_masked);

        const uint32_t ns = m.num_stats(ctx);
        // At most 256 states fit in cum, and at least one must be unmasked for d to be positive.
        if (ns > 256 || int32_t(ns) <= m.num_masked || !m.valid_table(m.stats(ctx), ns))
            return false;
        const uint32_t d = ns - uint32_t(m.num_masked);
        uint32_t esc;
        SeeContext* cell = m.see_cell(ctx, d, esc);
        if (cell == nullptr) return false;
        uint32_t cum[256];
        const uint32_t scanned = m.masked_scan(ctx, d, cum);
        if (scanned == 0) return false;
        const uint32_t total = cum[scanned - 1];
        // With esc 3 and a running sum of 4, 6, 9, scale is 12, and a hit on the second state
        // passes 6.
        const uint32_t scale = esc + total;
        m.sub.scale = scale;
        bool hit = false;
        uint32_t p = m.stats(ctx);
        for (uint32_t i = 0; i < scanned; ++i, p += kS) {
            if (m.symbol(p) == c && m.char_mask[c] != PpmModel::kMasked) {
                m.masked_hit(ctx, p, cell, cum[i]);
                hit = true;
                break;
            }
        }
        if (!hit) m.masked_escape(ctx, scanned, cell, total);
        encode(m.sub.low, m.sub.high, scale);
    }

    if (m.after_symbol(m.found_state) == 0) return false;
    normalize();
    return true;
}

void PpmEncoder::normalize() {
    for (;;) {
        if ((range_low_ ^ (range_low_ + range_size_)) >= kTop) {
            // The top byte is still open but the range is too small, so it is cut at the next
            // multiple of kBottom. Low 0x12FFF000 with size 0x2000 gets size 0x1000, which settles
            // the top byte as 0x12 without a carry.
            if (range_size_ >= kBottom) return;
            range_size_ = (0 - range_low_) & (kBottom - 1);
        }
        out_->push_back(static_cast<uint8_t>(range_low_ >> 24));
        range_size_ <<= 8;
        range_low_ <<= 8;
        // A zero range stays zero when shifted and would keep this loop writing bytes forever.
        if (range_size_ == 0) {
            ok_ = false;
            return;
        }
    }
}

void PpmEncoder::flush() {
    // range_low_ itself lies in the final range, so its four bytes settle the last character.
    for (int i = 0; i < 4; ++i) {
        out_->push_back(static_cast<uint8_t>(range_low_ >> 24));
        range_low_ <<= 8;
    }
}

bool ppm_encode_file(PpmEncoder& encoder, const uint8_t* data, size_t size,
                     const PpmStreamOptions& options, bool continue_model,
                     std::vector<uint8_t>& out) {
    // The rarest byte costs least as the escape, which must be sent as two characters.
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    // Ties go to the lowest byte value, and empty data gives escape 0.
    const int escape = int(std::min_element(counts, counts + 256) - counts);
    const bool new_model = !continue_model || !encoder.has_model();
    if (!encoder.begin_block(&out, new_model, options.order, options.memory_mib, escape))
        return false;
    for (size_t i = 0; i < size; ++i) encoder.put_literal(data[i]);
    encoder.end_file();
    return encoder.ok();
}

}  // namespace zup
