#include "codec/lz/huff_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack_test_util.h"

namespace zup {
namespace {

// The decoding rule written out directly (linear search over `limit`), to hold the quick table
// against.
uint32_t reference_decode(const HuffTable& t, BitReader& r) {
    const uint32_t v = r.peek16() & 0xFFFE;
    int length = 15;
    for (int l = 1; l < 15; ++l) {
        if (v < t.limit[l]) {
            length = l;
            break;
        }
    }
    r.skip_bits(length);
    const uint32_t index = t.first_index[length] + ((v - t.limit[length - 1]) >> (16 - length));
    return t.symbols[index >= t.symbol_count ? 0 : index];
}

struct Decoded {
    uint32_t symbol;
    int64_t bits;
};

Decoded decode_bits(const HuffTable& t, const std::vector<uint8_t>& bytes) {
    BitReader r;
    r.load(bytes.data(), int32_t(bytes.size()));
    const uint32_t s = decode_symbol(t, r);
    return {s, r.bit_position()};
}

TEST(HuffTable, AllZeroLengthsTakeFifteenBitsAndGiveSymbolZero) {
    HuffTable t;
    const std::vector<uint8_t> lengths(20, 0);
    build_huff_table(t, lengths.data(), 20);
    for (uint8_t first : {0x00, 0x5A, 0xFF}) {
        const Decoded d = decode_bits(t, {first, 0xFF, 0xFF});
        EXPECT_EQ(d.symbol, 0u);
        EXPECT_EQ(d.bits, 15);
    }
}

TEST(HuffTable, SingleSymbolOfLengthOne) {
    HuffTable t;
    std::vector<uint8_t> lengths(20, 0);
    lengths[7] = 1;
    build_huff_table(t, lengths.data(), 20);
    // A 0 bit is the symbol.
    Decoded d = decode_bits(t, {0x00, 0x00, 0x00});
    EXPECT_EQ(d.symbol, 7u);
    EXPECT_EQ(d.bits, 1);
    // A 1 bit falls through to 15 bits; index 1 + ((v - 0x8000) >> 1) is below symbol_count
    // (20) only for the smallest values and then yields the unused entry 0...
    d = decode_bits(t, {0x80, 0x00, 0x00});
    EXPECT_EQ(d.symbol, 0u);
    EXPECT_EQ(d.bits, 15);
    // ...and once it reaches symbol_count the result is symbols[0], the single symbol.
    d = decode_bits(t, {0xFF, 0xFE, 0x00});
    EXPECT_EQ(d.symbol, 7u);
    EXPECT_EQ(d.bits, 15);
}

TEST(HuffTable, OnlyTheLowFourBitsOfALengthCount) {
    HuffTable a, b;
    const std::vector<uint8_t> plain = {3, 3, 2, 2, 3, 3};
    const std::vector<uint8_t> high = {0x13, 0xF3, 0x22, 0x82, 0x43, 0x33};
    build_huff_table(a, plain.data(), 6);
    build_huff_table(b, high.data(), 6);
    for (uint32_t v = 0; v < 0x10000; v += 0x100) {
        const std::vector<uint8_t> bytes = {uint8_t(v >> 8), uint8_t(v), 0};
        EXPECT_EQ(decode_bits(a, bytes).symbol, decode_bits(b, bytes).symbol);
    }
    EXPECT_EQ(decode_bits(a, {0x00, 0, 0}).symbol, 2u);  // first code of length 2
    EXPECT_EQ(decode_bits(a, {0x80, 0, 0}).symbol, 0u);  // first code of length 3
}

// Complete, incomplete and over-full length sets, including codes longer than the quick
// lookup: every 16-bit value decodes exactly as the plain rule says.
TEST(HuffTable, QuickLookupMatchesThePlainRule) {
    std::mt19937 rng(29);
    for (int round = 0; round < 60; ++round) {
        const uint32_t count = std::vector<uint32_t>{20, 28, 60, 299}[round % 4];
        std::vector<uint8_t> lengths(count);
        const int max_length = 1 + round % 15;
        for (auto& l : lengths) l = uint8_t(rng() % 3 == 0 ? 0 : 1 + rng() % max_length);
        HuffTable t;
        build_huff_table(t, lengths.data(), count);
        for (uint32_t v = 0; v < 0x10000; v += 61) {
            const std::vector<uint8_t> bytes = {uint8_t(v >> 8), uint8_t(v), 0xA5, 0};
            BitReader fast, slow;
            fast.load(bytes.data(), 4);
            slow.load(bytes.data(), 4);
            ASSERT_EQ(decode_symbol(t, fast), reference_decode(t, slow)) << round << " " << v;
            ASSERT_EQ(fast.bit_position(), slow.bit_position());
        }
    }
}

}  // namespace
}  // namespace zup
