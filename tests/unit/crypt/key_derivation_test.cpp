// Key derivation: the cache's matching and replacement, the decryption set-up, the long-password
// in-place effect checked against an independent reference, and the encryptor round trip.
#include "crypt/key_derivation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pack/encrypt.h"
#include "unit/crypt/crypt_test_util.h"

namespace zup {
namespace {

using test::pseudo_random_bytes;
using test::to_hex;

// Checks key derivation from several sides: which calls the cache answers, how a decryptor is set
// up for a version and password, and whether key and IV match a second implementation. The fixture
// empties the cache around each of its tests and tells a hit from a computation by the cache's
// counter. The reference keeps hashing and the rewriting of B apart: ReferenceSha1 does not alter
// what it is fed, and reference_derivation overwrites B itself between rounds. The last test runs
// encryption and decryption against each other.
const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Differs from kSalt in the last byte only, so a comparison of fewer than all eight bytes would
// take the two for one.
const uint8_t kOtherSalt[8] = {1, 2, 3, 4, 5, 6, 7, 9};

class KeyDerivation : public ::testing::Test {
protected:
    // The cache outlives a test, so an entry left by an earlier one could turn an expected
    // computation into a hit.
    void SetUp() override { key_cache().clear(); }
    void TearDown() override { key_cache().clear(); }

    // Returns whether the derivation had to be computed. Each text is one Secret for the whole
    // test, as the program keeps one for the run.
    bool derive(const char* password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
        return derive(secret_of(password), salt, handsoff, out);
    }
    bool derive(const Secret& password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
        const uint64_t before = key_cache().computed();
        derive_key_and_iv(password, salt, handsoff, out);
        return key_cache().computed() != before;
    }
    const Secret& secret_of(const char* text) {
        auto found = secrets_.find(text);
        if (found == secrets_.end()) found = secrets_.emplace(text, test::secret(text)).first;
        return found->second;
    }
    std::map<std::string, Secret> secrets_;
    bool derive(const char* password, const uint8_t* salt, bool handsoff) {
        DerivedKey k;
        return derive(password, salt, handsoff, k);
    }
};

TEST_F(KeyDerivation, CacheMatchesOnPasswordSaltAndHandsoff) {
    DerivedKey first, again;
    EXPECT_TRUE(derive("secret", kSalt, false, first));
    EXPECT_FALSE(derive("secret", kSalt, false, again));
    EXPECT_EQ(0, std::memcmp(first.key, again.key, 16));
    EXPECT_EQ(0, std::memcmp(first.iv, again.iv, 16));

    // Each differing input is a new entry. The handsoff flag changes the key only for long
    // passwords, yet keeps its own entry.
    struct Variant {
        const char* password;
        const uint8_t* salt;
        bool handsoff;
        bool other_key;
    };
    for (const Variant v : {Variant{"Secret", kSalt, false, true}, Variant{"secret", nullptr, false, true},
                            Variant{"secret", kOtherSalt, false, true}, Variant{"secret", kSalt, true, false}}) {
        DerivedKey k;
        // Clearing leaves just two entries in each pass, so neither of the last two lookups can
        // miss through replacement.
        key_cache().clear();
        derive("secret", kSalt, false);
        EXPECT_TRUE(derive(v.password, v.salt, v.handsoff, k)) << v.password;
        // The key must differ exactly when other_key is set. It stays equal for the handsoff
        // variant because "secret" makes only 6 * 2 + 8 = 20 bytes of B, too few for a whole
        // block.
        EXPECT_EQ(to_hex(k.key, 16) != to_hex(first.key, 16), v.other_key) << v.password;
        EXPECT_FALSE(derive(v.password, v.salt, v.handsoff)) << v.password;
        EXPECT_FALSE(derive("secret", kSalt, false)) << v.password;
    }
}

TEST_F(KeyDerivation, FifthDerivationReplacesTheOneUsedLongestAgo) {
    const char* passwords[] = {"p1", "p2", "p3", "p4", "p5"};
    for (const char* p : passwords) EXPECT_TRUE(derive(p, kSalt, false));
    EXPECT_TRUE(derive("p1", kSalt, false));   // p5 took p1's entry
    EXPECT_FALSE(derive("p3", kSalt, false));  // p1 took p2's; p3 still there
    EXPECT_TRUE(derive("p2", kSalt, false));

    // An archive with encrypted headers: the headers' salt before every file, each file with a
    // salt of its own. The headers' key stays however many files come.
    key_cache().clear();
    const uint8_t headers[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(derive("p1", headers, true));
    for (uint8_t file = 0; file < 12; ++file) {
        const uint8_t salt[8] = {file, 1, 2, 3, 4, 5, 6, 7};
        EXPECT_TRUE(derive("p1", salt, true)) << int(file);
        EXPECT_FALSE(derive("p1", headers, true)) << "after file " << int(file);
    }
}

TEST_F(KeyDerivation, SetUpDecryptionVersionsAndEmptyPasswords) {
    const std::vector<uint8_t> k(16, 0x11), iv(16, 0x22);
    struct Case {
        int version;
        const char* password;
        int expected_version;
        bool keyed;
    };
    const Case cases[] = {
        {29, "pw", 29, true},   {36, "pw", 36, true},   {29, "", 0, false},
        {29, nullptr, 0, false}, {20, "pw", 20, false}, {0, "pw", 0, false},
    };
    for (const Case& c : cases) {
        Aes128Decryptor d;
        d.set_key(k.data(), iv.data());
        const Secret password = test::secret(c.password != nullptr ? c.password : "");
        EXPECT_EQ(set_up_decryption(d, c.version, c.password != nullptr ? &password : nullptr, c.version >= 36, kSalt),
                  c.expected_version)
            << c.version;
        EXPECT_EQ(std::memcmp(d.chain(), iv.data(), 16) != 0, c.keyed) << c.version;
    }
}

TEST_F(KeyDerivation, PasswordBeyond127BytesCountsOnly127) {
    const std::string p127(127, 'x');
    DerivedKey a, b;
    derive(p127.c_str(), kSalt, true, a);
    derive((p127 + "yz").c_str(), kSalt, true, b);
    EXPECT_EQ(0, std::memcmp(a.key, b.key, 16));
}

// The cache keeps what saves the derivation (key, IV, salt, flag) and nothing of the password's
// text: a memory dump of it while the run goes on shows no password, and after clear() nothing.
TEST_F(KeyDerivation, CacheHoldsNoCopyOfThePassword) {
    const char* text = "Tr0ub4dor&3 correct horse";
    const Secret& password = secret_of(text);
    for (const uint8_t* salt : {kSalt, kOtherSalt, static_cast<const uint8_t*>(nullptr)}) {
        DerivedKey k;
        derive(password, salt, true, k);
    }
    const KeyCache& cache = key_cache();
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(&cache);
    const uint8_t* end = begin + sizeof cache;
    // Any 8 bytes of the password's UTF-16 form would give away part of it.
    for (size_t at = 0; at + 8 <= password.size(); at += 2)
        EXPECT_EQ(std::search(begin, end, password.data() + at, password.data() + at + 8), end) << "at " << at;
    EXPECT_FALSE(cache.holds_nothing());
    key_cache().clear();
    EXPECT_TRUE(cache.holds_nothing());
}

// The entry belongs to the password as it is held now: a Secret moved or copied on purpose (the
// tools hand -p on to the run) still finds it; the same Secret given another password (typed
// again after a wrong one) or cleared does not, however equal the other bytes are.
TEST_F(KeyDerivation, CacheFollowsTheSecretNotItsAddress) {
    DerivedKey wrong, right, fresh;
    Secret held = test::secret("wrong one");
    EXPECT_TRUE(derive(held, kSalt, true, wrong));

    Secret moved = std::move(held);
    EXPECT_FALSE(derive(moved, kSalt, true, fresh));
    Secret copy;
    copy.assign(moved);
    EXPECT_FALSE(derive(copy, kSalt, true, fresh));
    EXPECT_EQ(to_hex(fresh.key, 16), to_hex(wrong.key, 16));

    // Retyped in place: same object, new password.
    moved = test::secret("right one");
    EXPECT_TRUE(derive(moved, kSalt, true, right));
    EXPECT_NE(to_hex(right.key, 16), to_hex(wrong.key, 16));
    EXPECT_TRUE(derive(secret_of("right one"), kSalt, true, fresh));
    EXPECT_EQ(to_hex(fresh.key, 16), to_hex(right.key, 16));

    // A cleared Secret is no password: nothing is derived or found for it.
    moved.clear();
    Aes128Decryptor d;
    const std::vector<uint8_t> k(16, 0x11), iv(16, 0x22);
    d.set_key(k.data(), iv.data());
    derive_key(d, &moved, kSalt, true, false);
    EXPECT_EQ(0, std::memcmp(d.chain(), iv.data(), 16));
}

// An independent model of the derivation: a textbook SHA-1 over the byte stream, and the
// in-place rule applied to B explicitly (a whole block of B lying beyond the part that completes
// the pending bytes is replaced by its expanded words W[64..79] after it is hashed).
class ReferenceSha1 {
public:
    // Compresses as soon as 64 bytes are there, so between calls pending_ holds 0 to 63.
    void feed(const uint8_t* p, size_t n) {
        total_ += n;
        for (size_t k = 0; k < n; ++k) {
            pending_.push_back(p[k]);
            if (pending_.size() == 64) {
                compress(pending_.data(), h_, nullptr);
                pending_.clear();
            }
        }
    }
    size_t pending() const { return pending_.size(); }
    // Finishes a copy, so a digest word can be read in mid-stream and feeding can go on. The bit
    // count is taken before padding, because feed counts padding too. With 60 bytes pending, 0x80
    // and three zeros fill that block and the zeros run on to 56 in the next; the eight length
    // bytes then trigger the last compress.
    uint32_t word(int k) const {
        ReferenceSha1 c = *this;
        const uint64_t bits = c.total_ * 8;
        const uint8_t one = 0x80, zero = 0;
        c.feed(&one, 1);
        while (c.pending_.size() != 56) c.feed(&zero, 1);
        for (int b = 7; b >= 0; --b) {
            const uint8_t v = uint8_t(bits >> (8 * b));
            c.feed(&v, 1);
        }
        return c.h_[k];
    }
    static void compress(const uint8_t* block, uint32_t h[5], uint8_t* tail_out) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
                   (uint32_t(block[4 * t + 2]) << 8) | block[4 * t + 3];
        }
        auto rol = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
        for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const uint32_t temp = rol(a, 5) + f + e + k + w[t];
            // The assignments run left to right, so each variable passes on its old value before
            // it is overwritten.
            e = d, d = c, c = rol(b, 30), b = a, a = temp;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
        if (tail_out != nullptr) {
            for (int k = 0; k < 16; ++k) {
                // Words are loaded high byte first but written back low byte first: 0x01020304
                // leaves 04 03 02 01.
                for (int i = 0; i < 4; ++i) tail_out[4 * k + i] = uint8_t(w[64 + k] >> (8 * i));
            }
        }
    }

private:
    uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint64_t total_ = 0;
    std::vector<uint8_t> pending_;
};

void reference_derivation(const std::u16string& password, const uint8_t* salt, bool handsoff,
                          uint8_t key[16], uint8_t iv[16], int* rounds_changed) {
    std::vector<uint8_t> b;
    for (char16_t ch : password) b.push_back(uint8_t(ch)), b.push_back(uint8_t(ch >> 8));
    if (salt != nullptr) b.insert(b.end(), salt, salt + 8);
    ReferenceSha1 s;
    *rounds_changed = 0;
    for (uint32_t i = 0; i < 0x40000; ++i) {
        const size_t j = s.pending();
        const std::vector<uint8_t> before = b;
        s.feed(b.data(), b.size());
        if (!handsoff) {
            for (size_t at = 64 - j; at + 63 < b.size(); at += 64) {
                uint32_t scratch[5] = {};
                ReferenceSha1::compress(before.data() + at, scratch, b.data() + at);
            }
        }
        if (b != before) ++*rounds_changed;
        const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        s.feed(counter, 3);
        if (i % 0x4000 == 0) iv[i / 0x4000] = uint8_t(s.word(4));
    }
    for (int w = 0; w < 4; ++w) {
        const uint32_t v = s.word(w);
        for (int k = 0; k < 4; ++k) key[4 * w + k] = uint8_t(v >> (8 * k));
    }
}

TEST_F(KeyDerivation, LongPasswordsTakeTheInPlaceTransformIntoTheKey) {
    const std::string p28(28, 'k');
    const std::string p60 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    const std::u16string w60(p60.begin(), p60.end());
    ASSERT_EQ(p60.size(), 60u);

    uint8_t ref_off_key[16], ref_off_iv[16], ref_on_key[16], ref_on_iv[16];
    int changed = 0;
    reference_derivation(w60, kSalt, false, ref_off_key, ref_off_iv, &changed);
    EXPECT_EQ(changed, 0x40000);  // every round rewrites B
    reference_derivation(w60, kSalt, true, ref_on_key, ref_on_iv, &changed);
    EXPECT_EQ(changed, 0);

    for (bool hardware : {false, true}) {
        sha1_set_hardware_allowed(hardware);
        key_cache().clear();
        // n = 64: no whole block of B is ever transformed in place; both forms agree.
        DerivedKey off28, on28;
        derive(p28.c_str(), kSalt, false, off28);
        derive(p28.c_str(), kSalt, true, on28);
        EXPECT_EQ(to_hex(off28.key, 16), to_hex(on28.key, 16));
        EXPECT_EQ(to_hex(off28.iv, 16), to_hex(on28.iv, 16));

        // n = 128: one block of B is transformed in place in every round, and the key differs.
        DerivedKey off60, on60;
        derive(p60.c_str(), kSalt, false, off60);
        derive(p60.c_str(), kSalt, true, on60);
        EXPECT_NE(to_hex(off60.key, 16), to_hex(on60.key, 16));
        EXPECT_EQ(to_hex(off60.key, 16), to_hex(ref_off_key, 16)) << hardware;
        EXPECT_EQ(to_hex(off60.iv, 16), to_hex(ref_off_iv, 16)) << hardware;
        EXPECT_EQ(to_hex(on60.key, 16), to_hex(ref_on_key, 16)) << hardware;
        EXPECT_EQ(to_hex(on60.iv, 16), to_hex(ref_on_iv, 16)) << hardware;
    }
    sha1_set_hardware_allowed(true);
}

TEST_F(KeyDerivation, NonAsciiPasswordsAreHashedAsUtf16) {
    // The ANSI code page of the POSIX build is UTF-8; U+20AC and U+1F600 take one and two units.
    DerivedKey derived;
    derive("p\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", kSalt, false, derived);
    uint8_t key[16], iv[16];
    int changed = 0;
    reference_derivation(u"p\u00e4\u20ac\U0001F600", kSalt, false, key, iv, &changed);
    EXPECT_EQ(to_hex(derived.key, 16), to_hex(key, 16));
    EXPECT_EQ(to_hex(derived.iv, 16), to_hex(iv, 16));
}

TEST_F(KeyDerivation, EncryptorAndDecryptorAgree) {
    const std::vector<uint8_t> plain = pseudo_random_bytes(1000, 21);
    for (bool handsoff : {false, true}) {
        for (const uint8_t* salt : {kSalt, static_cast<const uint8_t*>(nullptr)}) {
            const Secret password = test::secret("pässwörd");
            Aes128Encryptor e;
            ASSERT_TRUE(e.set_password(password, salt, handsoff));
            std::vector<uint8_t> data = plain;
            data.resize(aes_padded_size(data.size()), 0);
            e.encrypt_in_place(data.data(), ptrdiff_t(data.size()));

            Aes128Decryptor d;
            EXPECT_EQ(set_up_decryption(d, handsoff ? 36 : 29, &password, handsoff, salt), handsoff ? 36 : 29);
            // Decrypt in uneven whole-block pieces, as a pipe reading chunks would.
            d.decrypt_in_place(data.data(), 160);
            d.decrypt_in_place(data.data() + 160, ptrdiff_t(data.size()) - 160);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin()));
        }
    }
    Aes128Encryptor e;
    EXPECT_FALSE(e.set_password(Secret(), kSalt, false));
}

}  // namespace
}  // namespace zup
