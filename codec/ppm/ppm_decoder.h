// The PPM model of version-29 streams, driven by a range decoder. Bytes come from the LZ
// decoder's input buffer; the model and its arena survive LZ blocks and file boundaries.
#pragma once
#include <cstdint>

#include "codec/lz/bit_reader.h"
#include "codec/ppm/ppm_model.h"

namespace zup {

class PpmDecoder {
public:
    PpmDecoder();
    ~PpmDecoder();
    PpmDecoder(const PpmDecoder&) = delete;
    PpmDecoder& operator=(const PpmDecoder&) = delete;

    // Reads a PPM block header from input (its first byte has bit 7 set) and starts or continues
    // the model; may set ppm_escape. False when the block cannot be decoded.
    bool init_model(LzInput& input, int32_t& ppm_escape);
    // The next byte, or -1 when the model or the stream is inconsistent.
    int decode_char();
    // Decodes characters into out until one equals escape (not stored), max (at least 1) are
    // stored, or the input position passes border; stored counts those written. Returns the escape, -1 when
    // the stream is inconsistent, or kRunLimit when a limit stopped it. One call for a run of
    // text keeps the range coder in registers.
    static constexpr int kRunLimit = 256;
    int decode_run(uint8_t* out, uint32_t max, int escape, int32_t border, uint32_t& stored);

    // For tests and tools: the model state.
    const PpmModel& model() const { return model_; }

private:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;

    // Past the end of the buffer (input exhausted and the refill could not make room) the
    // stream reads as zeros; the LZ decoder ends the file at its next position check.
    uint8_t next_byte() {
        if (input_->pos() >= BitReader::kBufferSize) return 0;
        return input_->next_ppm_byte();
    }
    // The range decoder's state. decode_char works on a local copy, so that it stays in
    // registers while the model writes to the arena.
    struct Range {
        uint32_t low = 0;
        uint32_t code = 0;
        uint32_t size = 0;
        // The input position is past border_ (as of the last byte read): decode_run stops
        // after the symbol. Kept here, in a register, rather than read from the input after
        // every symbol: most symbols read no byte at all.
        bool past = false;
    };
    // A context after an escape: its SEE cell, the states it covers and their sum; running
    // sums only when the step stops before the end of the table.
    struct MaskedStep {
        SeeContext* cell;
        uint32_t scanned;
        uint32_t total;
        uint32_t scale;
        bool has_cum;
        uint32_t blocks;  // running sums after whole blocks of kPpmTotalsBlock states
        uint32_t block_sums[256 / kPpmTotalsBlock];
        uint32_t cum[256];
    };

    // Divides the range by scale; false (the stream is inconsistent) when the range runs dry.
    [[gnu::always_inline]] static bool scale_range(Range& r, uint32_t scale) {
        if (scale == 0) return false;
        r.size /= scale;
        return r.size != 0;
    }
    // The same, and the count the range points at; also false when that is not below scale.
    [[gnu::always_inline]] static bool current_count(Range& r, uint32_t scale, uint32_t& count) {
        if (!scale_range(r, scale)) return false;
        count = (r.code - r.low) / r.size;
        return count < scale;
    }
    bool decode_range(Range& r) const {
        r.low += r.size * model_.sub.low;
        r.size *= model_.sub.high - model_.sub.low;
        return r.size != 0;
    }
    // Carry-less renormalisation; false when the range has collapsed to 0.
    [[gnu::always_inline]] bool normalize(Range& r) {
        for (;;) {
            if ((r.low ^ (r.low + r.size)) >= kTop) {
                if (r.size >= kBottom) return true;
                r.size = (0 - r.low) & (kBottom - 1);
                if (r.size == 0) return false;
            }
            r.code = (r.code << 8) | next_byte();
            r.past = input_->pos() > border_;
            r.size <<= 8;
            r.low <<= 8;
            if (r.size == 0) return false;
        }
    }

    [[gnu::always_inline]] inline int decode_symbol(Range& r, uint32_t& ctx);
    // 1 for a hit (the range is updated), 0 for a miss (decoded; an escape follows), -1 when
    // the stream is inconsistent.
    [[gnu::always_inline]] inline int decode_binary(Range& r, uint32_t ctx);
    [[gnu::always_inline]] inline bool decode_first(Range& r, uint32_t ctx);
    // A model to decode with: a block, input, and a valid current context.
    bool ready() const;
    [[gnu::always_inline]] inline bool masked_setup(uint32_t ctx, MaskedStep& step);
    [[gnu::always_inline]] inline void masked_symbol(uint32_t ctx, const MaskedStep& step,
                                                     uint32_t count);

    PpmModel model_;
    const PpmTotalsFunction masked_totals_ = ppm_masked_totals_function();
    LzInput* input_ = nullptr;
    int32_t border_ = INT32_MAX;  // decode_run's
    Range range_;
};

}  // namespace zup
