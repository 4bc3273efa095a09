// SHA-1: FIPS 180-1 vectors in both forms, and the in-place side effect of handsoff false.
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unit/crypt/crypt_test_util.h"

namespace zup {
namespace {

using test::pseudo_random_bytes;
using test::to_hex;

std::string digest_hex(Sha1& s, bool handsoff) {
    uint32_t words[5];
    uint8_t bytes[20];
    sha1_final(s, words, handsoff);
    sha1_digest_bytes(words, bytes);
    return to_hex(bytes, 20);
}

// Hashes data in pieces of `piece` bytes through the mutable interface.
std::string hash_in_pieces(std::vector<uint8_t>& data, size_t piece, bool handsoff) {
    Sha1 s;
    sha1_init(s);
    for (size_t at = 0; at < data.size(); at += piece) {
        sha1_update(s, data.data() + at, std::min(piece, data.size() - at), handsoff);
    }
    return digest_hex(s, handsoff);
}

struct Fips180Case {
    std::string message;
    size_t repeat;
    const char* digest;
};

// FIPS 180-1 appendices A, B and C, plus the empty message.
const Fips180Case kFipsCases[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"", 0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
};

TEST(Sha1, FipsVectorsWithHandsoffLeaveInputUnchanged) {
    for (const auto& c : kFipsCases) {
        std::string text;
        for (size_t i = 0; i < c.repeat; ++i) text += c.message;
        std::vector<uint8_t> data(text.begin(), text.end());
        const std::vector<uint8_t> original = data;
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000), data.size() + 1}) {
            EXPECT_EQ(hash_in_pieces(data, piece, true), c.digest) << c.message << " piece " << piece;
            EXPECT_EQ(data, original);
        }
        // Read-only overload.
        Sha1 s;
        sha1_init(s);
        sha1_update(s, static_cast<const uint8_t*>(original.data()), original.size());
        EXPECT_EQ(digest_hex(s, true), c.digest);
    }
}

TEST(Sha1, FipsVectorsInPlaceGiveTheSameDigest) {
    for (const auto& c : kFipsCases) {
        std::string text;
        for (size_t i = 0; i < c.repeat; ++i) text += c.message;
        for (size_t piece : {size_t(1), size_t(64), size_t(1000), text.size() + 1}) {
            std::vector<uint8_t> data(text.begin(), text.end());
            EXPECT_EQ(hash_in_pieces(data, piece, false), c.digest) << c.message << " piece " << piece;
        }
    }
}

// Textbook message expansion: W[64..79] of one block, as the in-place form must leave it.
std::vector<uint8_t> expanded_tail(const uint8_t* block) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
               (uint32_t(block[4 * t + 2]) << 8) | block[4 * t + 3];
    }
    for (int t = 16; t < 80; ++t) {
        const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = (x << 1) | (x >> 31);
    }
    std::vector<uint8_t> out(64);
    for (int k = 0; k < 16; ++k) {
        for (int b = 0; b < 4; ++b) out[4 * k + b] = uint8_t(w[64 + k] >> (8 * b));
    }
    return out;
}

TEST(Sha1, InPlaceUpdateRewritesOnlyWholeCallerBlocks) {
    const std::vector<uint8_t> original = pseudo_random_bytes(130, 7);
    std::vector<uint8_t> data = original;

    Sha1 in_place;
    sha1_init(in_place);
    sha1_update(in_place, data.data(), data.size(), false);

    // Bytes 0..63 went through the context's buffer; 64..127 were transformed where they lie;
    // 128 and 129 wait in the context.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 64, data.begin() + 128), expanded_tail(original.data() + 64));
    EXPECT_EQ(data[128], original[128]);
    EXPECT_EQ(data[129], original[129]);
    EXPECT_EQ(in_place.buffer[0], original[128]);
    EXPECT_EQ(in_place.buffer[1], original[129]);

    Sha1 handsoff;
    sha1_init(handsoff);
    sha1_update(handsoff, original.data(), original.size());
    EXPECT_EQ(digest_hex(in_place, false), digest_hex(handsoff, true));
}

TEST(Sha1, InPlaceUpdateTouchesNoCallerDataWithoutAWholeBlockBeyondTheBuffer) {
    struct Case {
        size_t first, second;
    };
    // 63 + 1 completes only the context's buffer; 10 + 117 leaves 63 bytes after the completing
    // part, one short of a block.
    for (const Case c : {Case{63, 1}, Case{10, 117}, Case{0, 64}, Case{1, 64}}) {
        std::vector<uint8_t> a = pseudo_random_bytes(c.first, 3);
        std::vector<uint8_t> b = pseudo_random_bytes(c.second, 4);
        const auto a0 = a, b0 = b;
        Sha1 s;
        sha1_init(s);
        sha1_update(s, a.data(), a.size(), false);
        sha1_update(s, b.data(), b.size(), false);
        EXPECT_EQ(a, a0) << c.first << "+" << c.second;
        EXPECT_EQ(b, b0) << c.first << "+" << c.second;
    }
    // The counter case: one call beginning on an empty buffer with exactly one block completes the
    // context's buffer; a second whole block is transformed in place.
    std::vector<uint8_t> two = pseudo_random_bytes(128, 5);
    const auto two0 = two;
    Sha1 s;
    sha1_init(s);
    sha1_update(s, two.data(), two.size(), false);
    EXPECT_TRUE(std::equal(two.begin(), two.begin() + 64, two0.begin()));
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + 64, two.end()), expanded_tail(two0.data() + 64));
}

TEST(Sha1, CopiedContextContinuesIndependently) {
    const std::vector<uint8_t> data = pseudo_random_bytes(200, 9);
    Sha1 s;
    sha1_init(s);
    sha1_update(s, data.data(), 100);
    Sha1 copy = s;
    EXPECT_EQ(digest_hex(copy, true), [&] {
        Sha1 t;
        sha1_init(t);
        sha1_update(t, data.data(), 100);
        return digest_hex(t, true);
    }());
    sha1_update(s, data.data() + 100, 100);
    Sha1 whole;
    sha1_init(whole);
    sha1_update(whole, data.data(), 200);
    EXPECT_EQ(digest_hex(s, true), digest_hex(whole, true));
}

}  // namespace
}  // namespace zup
