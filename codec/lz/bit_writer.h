// Bit output of the version-29 encoder, the inverse of BitReader: bits are written most
// significant first, so the first bit of the stream lands in bit 7 of byte 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zup {

class BitWriter {
public:
    // Appends the low n bits of value (n from 0 to 32), highest of them first.
    void put_bits(uint32_t value, int n) {
        while (n > 0) {
            const int room = 8 - fill_;
            const int take = n < room ? n : room;
            const uint32_t part = (value >> (n - take)) & ((1u << take) - 1);
            acc_ = uint8_t(acc_ | (part << (room - take)));
            fill_ += take;
            n -= take;
            if (fill_ == 8) {
                bytes_.push_back(acc_);
                acc_ = 0;
                fill_ = 0;
            }
        }
    }
    void put_byte(uint8_t b) { put_bits(b, 8); }

    // Pads with zero bits to the next byte boundary.
    void align_to_byte() {
        if (fill_ > 0) put_bits(0, 8 - fill_);
    }

    // Bits written so far.
    uint64_t bit_count() const { return uint64_t(bytes_.size()) * 8 + uint64_t(fill_); }
    bool aligned() const { return fill_ == 0; }

    // The finished bytes; a partial last byte is padded with zero bits first.
    std::vector<uint8_t> take() {
        align_to_byte();
        std::vector<uint8_t> out;
        out.swap(bytes_);
        return out;
    }
    // The whole bytes written so far; a partial last byte stays for the bits that follow.
    std::vector<uint8_t> take_whole() {
        std::vector<uint8_t> out;
        out.swap(bytes_);
        return out;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint8_t acc_ = 0;
    int fill_ = 0;
};

// The variable-length number of filter records and byte code, the inverse of read_vm_number:
//   00 vvvv                 0..15
//   01 vvvvvvvv             16..255 (the high nibble is never 0)
//   01 0000 vvvvvvvv        0xFFFFFF00 | v
//   10 + 16 bits            other values below 0x10000
//   11 + 32 bits            everything else
inline void put_vm_number(BitWriter& w, uint32_t v) {
    if (v < 16) {
        w.put_bits(v, 6);
    } else if (v < 256) {
        w.put_bits(0x100 | v, 10);
    } else if (v >= 0xFFFFFF00u) {
        w.put_bits(0x1, 2);
        w.put_bits(0, 4);
        w.put_bits(v & 0xFF, 8);
    } else if (v < 0x10000) {
        w.put_bits(2, 2);
        w.put_bits(v, 16);
    } else {
        w.put_bits(3, 2);
        w.put_bits(v, 32);
    }
}

inline int vm_number_bits(uint32_t v) {
    if (v < 16) return 6;
    if (v < 256) return 10;
    if (v >= 0xFFFFFF00u) return 14;
    if (v < 0x10000) return 18;
    return 34;
}

}  // namespace zup
