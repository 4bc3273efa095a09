// A hand-made LZ stream writer for tests. Every table uses uniform code lengths (main 9 bits,
// distance 6, low distance 5, repeat length 5), so the code of a symbol is the symbol itself,
// and a plain model of the output is kept beside the stream to compare with.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "unpack_test_util.h"

namespace zup::test {

class LzStreamWriter {
public:
    static constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                                12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                                64, 80, 96, 112, 128, 160, 192, 224};
    static constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

    LzStreamWriter() {
        uint32_t base = 0;
        const uint8_t counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        for (uint32_t b = 0; b < 19; ++b) {
            for (uint32_t k = 0; k < counts[b]; ++k) {
                dist_base_.push_back(base);
                dist_bits_.push_back(uint8_t(b));
                base += 1u << b;
            }
        }
    }

    // Block header with absolute uniform tables: bit-length code of 20 symbols of 5 bits
    // (code = symbol), then the 404 lengths as plain symbols 0..15.
    void uniform_tables() {
        begin_tables(false);
        for (int i = 0; i < 299; ++i) length_symbol(9);
        for (int i = 0; i < 60; ++i) length_symbol(6);
        for (int i = 0; i < 17; ++i) length_symbol(5);
        for (int i = 0; i < 28; ++i) length_symbol(5);
    }
    // Header bits (byte aligned): 0, delta flag; then the bit-length code.
    void begin_tables(bool delta) {
        w.align();
        w.put(0, 1);
        w.put(delta ? 1 : 0, 1);
        for (int i = 0; i < 20; ++i) w.put(5, 4);
    }
    void length_symbol(uint32_t code) { w.put(code, 5); }

    void literal(uint8_t b) {
        w.put(b, 9);
        out.push_back(b);
    }
    void literals(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) literal(b);
    }
    void new_match(uint32_t length, uint32_t distance) {
        const uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
        const uint32_t base_length = length - bonus - 3;
        if (base_length > 255) std::abort();  // not representable
        uint32_t slot = 27;
        while (kLengthBase[slot] > base_length) --slot;
        w.put(271 + slot, 9);
        w.put(base_length - kLengthBase[slot], kLengthBits[slot]);
        const uint32_t d = distance - 1;
        uint32_t ds = 59;
        while (dist_base_[ds] > d) --ds;
        w.put(ds, 6);
        const uint32_t extra = d - dist_base_[ds];
        const int bits = dist_bits_[ds];
        if (bits > 0) {
            if (ds <= 9) {
                w.put(extra, bits);
            } else {
                if (bits > 4) w.put(extra >> 4, bits - 4);
                w.put(extra & 15, 5);
            }
        }
        model_copy(length, distance);
        push_dist(distance);
        last_length_ = length;
        last_dist_ = distance;
    }
    void repeat_last() {
        w.put(258, 9);
        if (last_length_ != 0) model_copy(last_length_, last_dist_);
    }
    void repeat_dist(uint32_t k, uint32_t length) {
        w.put(259 + k, 9);
        const uint32_t distance = old_dist_[k];
        for (uint32_t i = k; i > 0; --i) old_dist_[i] = old_dist_[i - 1];
        old_dist_[0] = distance;
        const uint32_t base_length = length - 2;
        uint32_t slot = 27;
        while (kLengthBase[slot] > base_length) --slot;
        w.put(slot, 5);
        w.put(base_length - kLengthBase[slot], kLengthBits[slot]);
        model_copy(length, distance);
        last_length_ = length;
        last_dist_ = distance;
    }
    void end_of_file(bool new_tables = false) {
        w.put(256, 9);
        w.put(0, 1);
        w.put(new_tables ? 1 : 0, 1);
    }
    void new_tables_follow() {
        w.put(256, 9);
        w.put(1, 1);
    }
    // Symbol 257 and a record: flags byte (its low bits are set from the body length here),
    // length, body.
    void filter_record(uint8_t flags, const std::vector<uint8_t>& body) {
        w.put(257, 9);
        const size_t n = body.size();
        if (n >= 1 && n <= 6) {
            w.put((flags & ~7u) | uint32_t(n - 1), 8);
        } else if (n >= 7 && n <= 262) {
            w.put((flags & ~7u) | 6u, 8);
            w.put(uint32_t(n - 7), 8);
        } else {
            w.put((flags & ~7u) | 7u, 8);
            w.put(uint32_t(n), 16);
        }
        w.put_bytes(body);
    }
    // Some bytes after the end so that the decoder's look-ahead never decides anything.
    std::vector<uint8_t> finish() {
        BitWriter copy = w;
        copy.put_bytes(std::vector<uint8_t>(8, 0));
        return copy.bytes();
    }

    BitWriter w;
    std::vector<uint8_t> out;

private:
    void model_copy(uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; ++i) {
            out.push_back(distance <= out.size() ? out[out.size() - distance] : 0);
        }
    }
    void push_dist(uint32_t distance) {
        old_dist_[3] = old_dist_[2];
        old_dist_[2] = old_dist_[1];
        old_dist_[1] = old_dist_[0];
        old_dist_[0] = distance;
    }

    std::vector<uint32_t> dist_base_;
    std::vector<uint8_t> dist_bits_;
    uint32_t old_dist_[4] = {};
    uint32_t last_length_ = 0;
    uint32_t last_dist_ = 0;
};

// Filter byte code assembler for the few forms the tests need.
class VmAssembler {
public:
    VmAssembler() { w_.put(0, 8); }  // check byte, patched in code()
    void no_static_data() { w_.put(0, 1); }
    void static_data(const std::vector<uint8_t>& bytes) {
        w_.put(1, 1);
        w_.put_number(uint32_t(bytes.size() - 1));
        w_.put_bytes(bytes);
    }
    void opcode(uint32_t op, bool byte_mode_bit, bool byte_mode = false) {
        if (op < 8) {
            w_.put(op, 4);
        } else {
            w_.put(op + 24, 6);
        }
        if (byte_mode_bit) w_.put(byte_mode ? 1 : 0, 1);
    }
    void reg(uint32_t r) { w_.put(8 | r, 4); }
    void imm(uint32_t v) {
        w_.put(0, 2);
        w_.put_number(v);
    }
    void imm_byte(uint8_t v) {
        w_.put(0, 2);
        w_.put(v, 8);
    }
    void mem(uint32_t address) {
        w_.put(7, 4);
        w_.put_number(address);
    }
    void mem_reg(uint32_t r) {
        w_.put(2, 3);
        w_.put(r, 3);
    }
    std::vector<uint8_t> code() const {
        std::vector<uint8_t> bytes = w_.bytes();
        uint8_t check = 0;
        for (size_t i = 1; i < bytes.size(); ++i) check ^= bytes[i];
        bytes[0] = check;
        return bytes;
    }

private:
    BitWriter w_;
};

}  // namespace zup::test
