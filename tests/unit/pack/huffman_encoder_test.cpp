// Length-limited canonical codes, checked against the decoder's table builder.
#include <gtest/gtest.h>

#include <random>

#include "codec/filters/filter_machine.h"
#include "codec/lz/bit_writer.h"
#include "codec/lz/huff_table.h"
#include "codec/lz/huffman_encoder.h"

namespace zup {
namespace {

// The index in freqs is the symbol, and a zero means that the symbol does not occur and must get
// no code.
struct FreqCase {
    const char* name;
    std::vector<uint32_t> freqs;
};

std::vector<FreqCase> freq_cases() {
    std::vector<FreqCase> cases;
    // Fibonacci counts sit on every seventh symbol, the last at 39 * 7 = 273, so unused symbols
    // lie between the used ones.
    std::vector<uint32_t> fib(299, 0);
    uint32_t a = 1, b = 1;
    for (int i = 0; i < 40; ++i) {  // deep tree: unlimited it would need 39 bits
        fib[size_t(i) * 7] = a;
        const uint32_t c = a + b;
        a = b;
        b = c;
    }
    cases.push_back({"fibonacci", fib});
    cases.push_back({"uniform", std::vector<uint32_t>(299, 5)});
    // One used symbol must still get a code of at least one bit, although there is nothing to tell
    // it apart from.
    std::vector<uint32_t> one(60, 0);
    one[42] = 9;
    cases.push_back({"single", one});
    // The used symbols are the first and the last of the alphabet, with very uneven counts.
    std::vector<uint32_t> two(17, 0);
    two[0] = 1;
    two[16] = 1000;
    cases.push_back({"two", two});
    cases.push_back({"empty", std::vector<uint32_t>(28, 0)});
    std::mt19937 rng(4);
    std::vector<uint32_t> skew(299);
    for (auto& f : skew) f = (rng() % 3 == 0) ? 0 : 1u << (rng() % 24);
    cases.push_back({"skewed", skew});
    return cases;
}

TEST(HuffmanEncoder, LimitedCanonicalCodesDecodeWithTheDecoderTable) {
    for (const auto& c : freq_cases()) {
        const int n = int(c.freqs.size());
        const std::vector<uint8_t> lengths = build_code_lengths(c.freqs.data(), n);
        uint64_t kraft = 0;
        std::vector<int> used;
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(lengths[size_t(i)], kMaxCodeLength) << c.name;
            EXPECT_EQ(lengths[size_t(i)] != 0, c.freqs[size_t(i)] != 0) << c.name << " " << i;
            if (lengths[size_t(i)]) {
                // Kraft sum in units of the longest code: a code of length L takes 2^(max - L) of
                // 2^max slots. Lengths 1, 2 and 2 take a half and two quarters, which fills the
                // space exactly.
                kraft += uint64_t(1) << (kMaxCodeLength - lengths[size_t(i)]);
                used.push_back(i);
            }
        }
        // More than the full space would mean that codes overlap. Less is allowed: with a single
        // used symbol at least half the space stays free.
        EXPECT_LE(kraft, uint64_t(1) << kMaxCodeLength) << c.name;
        // Without used symbols there is no message to send, and the modulo below would divide by
        // zero.
        if (used.empty()) continue;

        const std::vector<uint16_t> codes = build_canonical_codes(lengths.data(), n);
        std::mt19937 rng(1);
        std::vector<int> message;
        BitWriter w;
        for (int k = 0; k < 2000; ++k) {
            const int s = used[rng() % used.size()];
            message.push_back(s);
            w.put_bits(codes[size_t(s)], lengths[size_t(s)]);
        }
        const std::vector<uint8_t> bytes = w.take();
        HuffTable table;
        // The table is built from the lengths alone, so decoding works only if the encoder
        // numbered its codes in the same canonical order.
        build_huff_table(table, lengths.data(), uint32_t(n));
        BitReader reader;
        reader.load(bytes.data(), int32_t(std::min<size_t>(bytes.size(), BitReader::kBufferSize)));
        // The reader gets at most one buffer of the message, so the loop stops 4 bytes before the
        // buffer's end instead of decoding bytes that were not loaded. The assertion ends the test
        // at the first wrong symbol, since everything after it would be out of step.
        for (size_t k = 0; k < message.size() && reader.pos() + 4 < BitReader::kBufferSize; ++k)
            ASSERT_EQ(decode_symbol(table, reader), uint32_t(message[k])) << c.name << " at " << k;
    }
}

TEST(BitWriter, VmNumbersInEveryForm) {
    // Values on both sides of the 4, 8 and 16 bit limits, and small negative numbers such as
    // 0xFFFFFFFF. They are written back to back without separators, so a number read with the
    // wrong width also spoils those after it.
    const uint32_t values[] = {0, 15, 16, 255, 256, 0xFFFF, 0x10000, 0xFFFFFF00u, 0xFFFFFFFFu,
                               0x12345678};
    BitWriter w;
    for (uint32_t v : values) put_vm_number(w, v);
    const std::vector<uint8_t> bytes = w.take();
    BitReader r;
    r.load(bytes.data(), int32_t(bytes.size()));
    for (uint32_t v : values) {
        const uint32_t got = FilterMachine::read_vm_number(r);
        EXPECT_EQ(got, v);
    }
}

}  // namespace
}  // namespace zup
