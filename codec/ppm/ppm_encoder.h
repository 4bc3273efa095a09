// PPM blocks of version-29 streams: the decoder's model driven by a carry-less range encoder.
//
// A PPM block is a header (flags, memory byte, escape byte), then range-coded characters. The
// escape character introduces a code:
//   escape 0          the block ends; the next block header (PPM or LZ) follows the coder flush
//   escape 1          the escape byte itself as a literal
//   escape 2          end of the file's data
//   escape 3 F ...    a filter record (length code in F, then the body)
//   escape 4 d d d l  a match: distance - 2 (3 bytes, MSB first), length - 32
//   escape 5 l        a run: l + 4 copies of the previous byte
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/ppm/ppm_model.h"

namespace zup {

class PpmEncoder {
public:
    PpmEncoder() = default;
    PpmEncoder(const PpmEncoder&) = delete;
    PpmEncoder& operator=(const PpmEncoder&) = delete;

    // The order code of the block header for order (2-16, 19, 22, ..., 64), or -1.
    static int order_code(int order);

    // Starts a block appending to out. A new model takes order and memory_mib (1-256); without
    // it the current model continues (false when there is none). escape >= 0 sends a new escape
    // byte; the decoder's escape is 2 at the start of every non-solid file.
    bool begin_block(std::vector<uint8_t>* out, bool new_model, int order, int memory_mib,
                     int escape);
    // The block goes on appending to out (the next piece of a long file).
    void continue_into(std::vector<uint8_t>* out) { out_ = out; }
    void put_literal(uint8_t c);
    // distance 2 to 0x1000001, length 32 to 287.
    void put_match(uint32_t distance, uint32_t length);
    // length 4 to 259 copies of the previous byte.
    void put_run(uint32_t length);
    // A filter record: flags F with its length code (bits 0-2) filled in here from size.
    void put_filter_record(uint8_t flags, const uint8_t* body, uint32_t size);
    // Escape 0 and the coder flush: the next block header goes to out right after.
    void end_block();
    // Escape 2 and the coder flush.
    void end_file();

    bool has_model() const { return model_.arena.size() != 0; }
    int escape() const { return escape_; }
    // False once a character could not be coded (a model inconsistency the decoder would
    // report as an error too); the output is then unusable.
    bool ok() const { return ok_; }
    const PpmModel& model() const { return model_; }

private:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;

    void put_char(uint8_t c);
    bool encode_char(uint8_t c);
    void encode(uint32_t low, uint32_t high, uint32_t scale) {
        range_size_ /= scale;
        range_low_ += range_size_ * low;
        range_size_ *= high - low;
    }
    void normalize();
    void flush();
    void put_code(uint8_t code) {
        put_char(static_cast<uint8_t>(escape_));
        put_char(code);
    }

    PpmModel model_;
    std::vector<uint8_t>* out_ = nullptr;
    uint32_t range_low_ = 0;
    uint32_t range_size_ = 0;
    int escape_ = 2;
    bool ok_ = true;
};

struct PpmStreamOptions {
    int order = 6;
    int memory_mib = 16;
};

// Codes data as the PPM blocks of one file, appended to out. continue_model keeps the model of
// the previous file (a solid stream); otherwise a new model starts. The escape byte is the
// rarest byte of data. Ends with the end-of-file code. False when the options are invalid or
// the model failed.
bool ppm_encode_file(PpmEncoder& encoder, const uint8_t* data, size_t size,
                     const PpmStreamOptions& options, bool continue_model,
                     std::vector<uint8_t>& out);

}  // namespace zup
