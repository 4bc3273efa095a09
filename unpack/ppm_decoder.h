// The PPM model of version-29 streams: context model, sub-allocator and range decoder. Bytes come
// from the LZ decoder's input buffer.
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"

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
};

}  // namespace zup
