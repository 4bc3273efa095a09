// AES-128: FIPS-197 and SP 800-38A known answers, CBC chaining across calls, partial blocks;
// every test runs on both the table-driven cipher and AES-NI (where present).
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/encrypt.h"
#include "unit/crypt/crypt_test_util.h"

namespace zup {
namespace {

using test::from_hex;
using test::pseudo_random_bytes;
using test::to_hex;

const std::vector<uint8_t> kZeroIv(16, 0);

// FIPS-197 appendix C.1 and appendix B (single blocks, so CBC with a zero IV is plain ECB).
struct BlockCase {
    const char* key;
    const char* plain;
    const char* cipher;
};
const BlockCase kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
};

// SP 800-38A F.2.1/F.2.2, CBC-AES128.
const char* const kCbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const kCbcIv = "000102030405060708090a0b0c0d0e0f";
// Four blocks of 16 bytes, each 32 hex digits long. The tests below cut both strings at these
// block borders.
const char* const kCbcPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const kCbcCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// The parameter says whether the decryptor may use the processor's AES instructions; false keeps
// it on the tables.
class Aes128 : public ::testing::TestWithParam<bool> {
protected:
    // Every decryptor in these tests is set up here, so none can miss the parameter.
    void key(Aes128Decryptor& d, const std::vector<uint8_t>& k, const std::vector<uint8_t>& iv) {
        d.set_hardware_allowed(GetParam());
        d.set_key(k.data(), iv.data());
    }
};

// Not parameterised, because the tables are the same whichever way the decryptor works.
TEST(AesTables, StandardValues) {
    const AesTables& t = aes_tables();
    EXPECT_EQ(t.sbox[0x00], 0x63);
    EXPECT_EQ(t.sbox[0x53], 0xED);  // FIPS-197 section 5.1.1 example
    EXPECT_EQ(t.inv_sbox[0x63], 0x00);
    // The tenth and last round constant that an AES-128 key schedule uses.
    EXPECT_EQ(t.rcon[9], 0x36);
    // Holds only if the S-box is a permutation and the other table its exact inverse.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.inv_sbox[t.sbox[i]], i);
}

TEST_P(Aes128, Fips197BlocksDecrypt) {
    for (const auto& c : kFips197) {
        Aes128Decryptor d;
        key(d, from_hex(c.key), kZeroIv);
        std::vector<uint8_t> data = from_hex(c.cipher);
        EXPECT_EQ(d.decrypt_in_place(data.data(), 16), 16);
        EXPECT_EQ(to_hex(data), c.plain);
    }
}

TEST_P(Aes128, CbcVectorInOneCallAndInPieces) {
    const std::vector<uint8_t> cipher = from_hex(kCbcCipher);
    // A first part of 0 makes an empty call that must leave the IV in place; 48 leaves a single
    // block for the second call.
    for (ptrdiff_t first : {0, 16, 32, 48}) {
        Aes128Decryptor d;
        key(d, from_hex(kCbcKey), from_hex(kCbcIv));
        std::vector<uint8_t> out(cipher.size());
        EXPECT_EQ(d.decrypt_cbc(cipher.data(), first, out.data()), first);
        EXPECT_EQ(d.decrypt_cbc(cipher.data() + first, 64 - first, out.data() + first), 64 - first);
        EXPECT_EQ(to_hex(out), kCbcPlain) << "split at " << first;
        // After a call the chain holds the last ciphertext block, bytes 48 to 63 here, which is
        // why the hex string is cut at 96.
        EXPECT_EQ(to_hex(d.chain(), 16), std::string(kCbcCipher).substr(96));
    }
}

TEST_P(Aes128, PartialBlocksAndEmptyCalls) {
    const std::vector<uint8_t> cipher = from_hex(kCbcCipher);
    Aes128Decryptor d;
    key(d, from_hex(kCbcKey), from_hex(kCbcIv));

    // Four bytes longer than a block and filled with 0xAA, so a write past the whole block would
    // show.
    std::vector<uint8_t> out(20, 0xAA);
    EXPECT_EQ(d.decrypt_cbc(cipher.data(), 0, out.data()), 0);
    EXPECT_EQ(d.decrypt_cbc(cipher.data(), -16, out.data()), 0);
    EXPECT_EQ(d.decrypt_cbc(nullptr, 16, out.data()), 0);
    EXPECT_EQ(to_hex(d.chain(), 16), kCbcIv);  // nothing consumed

    // Of 20 bytes only one whole block is decrypted. The other four are not held back for later:
    // the result is 16, their output stays untouched, and the chain is the first ciphertext block.
    EXPECT_EQ(d.decrypt_cbc(cipher.data(), 20, out.data()), 16);
    EXPECT_EQ(to_hex(out.data(), 16), std::string(kCbcPlain).substr(0, 32));
    EXPECT_EQ(to_hex(out.data() + 16, 4), "aaaaaaaa");
    EXPECT_EQ(to_hex(d.chain(), 16), std::string(kCbcCipher).substr(0, 32));
}

TEST_P(Aes128, InPlaceEqualsSeparateOutputOverManyBlocks) {
    // Odd block counts and lengths exercise the four-block AES-NI loop and its tail.
    const std::vector<uint8_t> k = pseudo_random_bytes(16, 1), iv = pseudo_random_bytes(16, 2);
    // 597 bytes make 37 whole blocks and 5 bytes over. 37 is nine groups of four and one block for
    // the tail.
    const std::vector<uint8_t> cipher = pseudo_random_bytes(16 * 37 + 5, 3);
    Aes128Decryptor a, b;
    key(a, k, iv);
    key(b, k, iv);
    std::vector<uint8_t> separate(cipher.size(), 0);
    std::vector<uint8_t> in_place = cipher;
    EXPECT_EQ(a.decrypt_cbc(cipher.data(), ptrdiff_t(cipher.size()), separate.data()), 16 * 37);
    // In place, the plaintext overwrites the ciphertext that the next block still needs for
    // chaining, so it must be saved first. Five blocks make one group of four and a tail; the next
    // call gets 517 bytes and handles 32 blocks.
    EXPECT_EQ(b.decrypt_in_place(in_place.data(), 16 * 5), 16 * 5);
    EXPECT_EQ(b.decrypt_in_place(in_place.data() + 16 * 5, ptrdiff_t(cipher.size()) - 16 * 5), 16 * 32);
    EXPECT_TRUE(std::equal(separate.begin(), separate.begin() + 16 * 37, in_place.begin()));
    EXPECT_EQ(0, std::memcmp(a.chain(), b.chain(), 16));
}

// The encryptor takes no hardware choice, so the parameter changes only the decryptor that undoes
// its work at the end.
TEST_P(Aes128, EncryptorRoundTripAndKnownAnswers) {
    // Forward direction of the same vectors.
    for (const auto& c : kFips197) {
        Aes128Encryptor e;
        // The temporary key vector is gone after this statement, so set_key must have taken all it
        // needs by the time it returns.
        e.set_key(from_hex(c.key).data(), kZeroIv.data());
        std::vector<uint8_t> data = from_hex(c.plain);
        EXPECT_EQ(e.encrypt_in_place(data.data(), 16), 16);
        EXPECT_EQ(to_hex(data), c.cipher);
    }
    {
        Aes128Encryptor e;
        e.set_key(from_hex(kCbcKey).data(), from_hex(kCbcIv).data());
        std::vector<uint8_t> data = from_hex(kCbcPlain);
        EXPECT_EQ(e.encrypt_in_place(data.data(), 16), 16);
        // The second call gives the right answer only if the chain was carried over from the first
        // block.
        EXPECT_EQ(e.encrypt_in_place(data.data() + 16, 48), 48);
        EXPECT_EQ(to_hex(data), kCbcCipher);
    }
    const std::vector<uint8_t> k = pseudo_random_bytes(16, 11), iv = pseudo_random_bytes(16, 12);
    // 4144 bytes are 259 blocks, which leaves a tail of three after the groups of four in the
    // decryptor.
    const std::vector<uint8_t> plain = pseudo_random_bytes(4096 + 16 * 3, 13);
    Aes128Encryptor e;
    e.set_key(k.data(), iv.data());
    std::vector<uint8_t> data = plain;
    EXPECT_EQ(e.encrypt_in_place(data.data(), ptrdiff_t(data.size())), ptrdiff_t(data.size()));
    // Without this check the round trip would also pass if both directions left the data
    // unchanged.
    EXPECT_NE(data, plain);
    Aes128Decryptor d;
    key(d, k, iv);
    EXPECT_EQ(d.decrypt_in_place(data.data(), ptrdiff_t(data.size())), ptrdiff_t(data.size()));
    EXPECT_EQ(data, plain);
}

INSTANTIATE_TEST_SUITE_P(Cipher, Aes128, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names may hold only letters, digits and underscores. On a processor
                             // without the instructions both runs use the tables.
                             return info.param ? std::string("HardwareIfPresent") : std::string("Tables");
                         });

}  // namespace
}  // namespace zup
