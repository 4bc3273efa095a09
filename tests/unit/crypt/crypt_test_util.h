// Small helpers shared by the cryptography tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/password.h"

namespace zup::test {

// A password as the stub takes a typed one.
inline Secret secret(std::string text) { return take_password(text); }

// Turns hex text into bytes and back, and makes repeatable filler bytes for the tests. Digits are
// read in pairs, so an odd last one is dropped: "abc" gives the single byte 0xab.
inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string to_hex(const std::vector<uint8_t>& v) { return to_hex(v.data(), v.size()); }

// Deterministic filler for buffers (xorshift).
inline std::vector<uint8_t> pseudo_random_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // Xorshift would stay at zero for ever, so the low bit is forced on; seeds 20 and 21 therefore
    // give the same bytes.
    uint32_t x = seed | 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}

}  // namespace zup::test
