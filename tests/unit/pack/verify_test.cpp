// The packer's own check: a stream that decodes to the file passes, one that does not (a flipped
// byte, a wrong size, a solid file checked without the files before it) is caught and named.
#include "pack/verify.h"

#include <gtest/gtest.h>

#include "base/crc32.h"
#include "codec/lz/lz_compress.h"
#include "pack/encrypt.h"
#include "unit/pack/pack_test_util.h"

namespace zup {
namespace {

using pack_test::Bytes;

uint32_t crc_of(const Bytes& d) { return ~crc32_update(0xFFFFFFFFu, d.data(), d.size()); }

PackVerifier::Source source_of(const Bytes& packed) {
    return [&packed, at = size_t(0)](uint8_t* buffer, int size) mutable {
        const size_t n = std::min(packed.size() - at, size_t(size));
        std::copy(packed.begin() + long(at), packed.begin() + long(at + n), buffer);
        at += n;
        return int(n);
    };
}

bool check(PackVerifier& v, const Bytes& packed, bool solid, const Bytes& file, std::string& error,
           const uint8_t* key = nullptr, const uint8_t* iv = nullptr) {
    return v.check(source_of(packed), solid, file.size(), crc_of(file), key, iv, error);
}

TEST(PackVerifier, PassesWhatDecodesAndNamesWhatDoesNot) {
    const Bytes a = pack_test::make_text(200000, 3);
    const Bytes b = pack_test::make_source_code(100000);
    LzPacker packer;
    const Bytes pa = packer.pack_file(a.data(), a.size(), 5, false);
    const Bytes pb = packer.pack_file(b.data(), b.size(), 5, true);
    std::string error;

    PackVerifier good;
    EXPECT_TRUE(check(good, pa, false, a, error)) << error;
    EXPECT_TRUE(check(good, pb, true, b, error)) << error;

    // The second file of the stream alone lacks the window the first left.
    PackVerifier alone;
    EXPECT_FALSE(check(alone, pb, false, b, error));
    EXPECT_NE(error.find("CRC"), std::string::npos) << error;

    Bytes flipped = pa;
    flipped[flipped.size() / 2] ^= 0x10;
    PackVerifier damaged;
    EXPECT_FALSE(check(damaged, flipped, false, a, error));

    Bytes longer = a;
    longer.push_back('x');
    PackVerifier sized;
    EXPECT_FALSE(check(sized, pa, false, longer, error));
    EXPECT_NE(error.find(std::to_string(a.size()) + " bytes"), std::string::npos) << error;
}

TEST(PackVerifier, DeciphersWithTheGivenKey) {
    const Bytes a = pack_test::make_text(50000, 5);
    Bytes packed = lz_compress(a.data(), a.size(), 3);
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(i * 7 + 1), iv[i] = uint8_t(200 - i);
    Aes128Encryptor e;
    e.set_key(key, iv);
    packed.resize(aes_padded_size(packed.size()), 0);
    e.encrypt_in_place(packed.data(), ptrdiff_t(packed.size()));
    std::string error;
    PackVerifier v;
    EXPECT_TRUE(check(v, packed, false, a, error, key, iv)) << error;
    key[0] ^= 1;
    PackVerifier wrong;
    EXPECT_FALSE(check(wrong, packed, false, a, error, key, iv));
}

}  // namespace
}  // namespace zup
