// Big-endian words as the AES tables are laid out: byte 0 of a column is bits 31..24.
#pragma once
#include <cstdint>

namespace zup {

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t ror8(uint32_t v) { return (v >> 8) | (v << 24); }

}  // namespace zup
