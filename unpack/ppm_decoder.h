// The PPM model of version-29 streams, driven by a range decoder. Bytes come from the LZ
// decoder's input buffer; the model and its arena survive LZ blocks and file boundaries.
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/ppm_model.h"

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
    // Divides the range by scale and returns the count it points at; false (the stream is
    // inconsistent) when the range has run dry or the count is not below scale.
    bool current_count(uint32_t scale, uint32_t& count) {
        if (scale == 0) return false;
        range_size_ /= scale;
        if (range_size_ == 0) return false;
        count = (range_code_ - range_low_) / range_size_;
        return count < scale;
    }
    bool decode_range() {
        range_low_ += range_size_ * model_.sub.low;
        range_size_ *= model_.sub.high - model_.sub.low;
        return range_size_ != 0;
    }
    // Carry-less renormalisation; false when the range has collapsed to 0.
    bool normalize() {
        for (;;) {
            if ((range_low_ ^ (range_low_ + range_size_)) >= kTop) {
                if (range_size_ >= kBottom) return true;
                range_size_ = (0 - range_low_) & (kBottom - 1);
                if (range_size_ == 0) return false;
            }
            range_code_ = (range_code_ << 8) | next_byte();
            range_size_ <<= 8;
            range_low_ <<= 8;
            if (range_size_ == 0) return false;
        }
    }

    [[gnu::always_inline]] inline bool decode_binary(uint32_t ctx);
    [[gnu::always_inline]] inline bool decode_first(uint32_t ctx);
    bool decode_masked(uint32_t ctx);

    PpmModel model_;
    LzInput* input_ = nullptr;
    uint32_t range_low_ = 0;
    uint32_t range_code_ = 0;
    uint32_t range_size_ = 0;
};

}  // namespace zup
