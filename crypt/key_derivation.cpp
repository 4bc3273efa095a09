// Password-based key derivation with its four-entry cache.
#include "crypt/key_derivation.h"

#include <cstring>
#include <string>

#include "base/secure_wipe.h"
#include "platform/codepage.h"

namespace zup {
namespace {

// Stops at 127 bytes even without a terminator. The derivation and the cache both use this length,
// so passwords that differ only after byte 127 count as the same one.
size_t password_length(const char* password) {
    size_t n = 0;
    while (n < size_t(kMaxPasswordLength) && password[n] != 0) ++n;
    return n;
}

}  // namespace

DerivedKey::~DerivedKey() {
    secure_wipe(key, sizeof key);
    secure_wipe(iv, sizeof iv);
}

KeyDeriver::~KeyDeriver() {
    secure_wipe(bytes_, sizeof bytes_);
    secure_wipe(wide_, sizeof wide_);
    secure_wipe(&running_, sizeof running_);
    secure_wipe(&copy_, sizeof copy_);
}

void KeyDeriver::compute(const char* password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
    // Only the first 127 bytes count. They never need more than 127 units, surrogate pairs
    // included; the derivation takes at most the first 127 units in any case.
    std::string narrow(password, password_length(password));
    std::u16string converted;
    converted.reserve(2 * kMaxPasswordLength + 2);  // one buffer, wiped below
    platform::ansi_to_utf16(narrow, converted, 2 * kMaxPasswordLength + 2);
    size_t chars = 0;
    while (chars < converted.size() && chars < size_t(kMaxPasswordLength) && converted[chars] != 0) {
        wide_[chars] = converted[chars];
        ++chars;
    }
    // From here on the text lives only in wide_ and bytes_, which are wiped at the end.
    secure_wipe(narrow.data(), narrow.size());
    secure_wipe(converted.data(), converted.size() * sizeof(char16_t));

    size_t n = 0;
    // Low byte first, so "A" becomes 41 00. At most 127 units give 254 bytes, and the 8 salt bytes
    // then fill bytes_ exactly.
    for (size_t k = 0; k < chars; ++k) {
        bytes_[n++] = uint8_t(wide_[k]);
        bytes_[n++] = uint8_t(wide_[k] >> 8);
    }
    if (salt != nullptr) {
        std::memcpy(bytes_ + n, salt, kKeySaltSize);
        n += kKeySaltSize;
    }

    uint32_t digest[5];
    sha1_init(running_);
    for (uint32_t i = 0; i < kKeyDerivationRounds; ++i) {
        // With handsoff false this may transform whole blocks of bytes_ in place, and later
        // rounds then hash the changed bytes: stored archives depend on it.
        sha1_update(running_, bytes_, n, handsoff);
        // The highest round number, 0x3FFFF, fits in three bytes. The array is rebuilt each round.
        uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        sha1_update(running_, counter, 3, handsoff);
        // True every 16384 rounds, from i = 0 (iv[0]) to i = 245760 (iv[15]). The sample is taken
        // after the round's own updates.
        if (i % (kKeyDerivationRounds / 16) == 0) {
            // sha1_final pads and wipes the context it is given, so it works on a copy while
            // running_ goes on.
            copy_ = running_;
            sha1_final(copy_, digest, handsoff);
            out.iv[i / (kKeyDerivationRounds / 16)] = uint8_t(digest[4]);
        }
    }
    sha1_final(running_, digest, handsoff);
    for (int w = 0; w < 4; ++w) {
        // A digest word 0x01020304 is stored as 04 03 02 01, the reverse of the order in
        // sha1_digest_bytes.
        for (int b = 0; b < 4; ++b) out.key[4 * w + b] = uint8_t(digest[w] >> (8 * b));
    }
    secure_wipe(digest, sizeof digest);
    secure_wipe(bytes_, sizeof bytes_);
    secure_wipe(wide_, sizeof wide_);
    secure_wipe(&running_, sizeof running_);
    secure_wipe(&copy_, sizeof copy_);
}

bool KeyCache::find(const char* password, const uint8_t* salt, bool handsoff, DerivedKey& out) const {
    const size_t length = password_length(password);
    for (const Entry& e : entries_) {
        // The second test rejects longer stored passwords: looking up "abc" against "abcd" finds
        // 'd' at index 3. The index is at most 127, the last element of the array.
        if (std::memcmp(e.password, password, length) != 0 || e.password[length] != 0) continue;
        // Presence is compared separately so that no salt and a salt of eight zero bytes stay
        // different keys.
        if (e.salt_present != (salt != nullptr ? 1 : 0)) continue;
        if (salt != nullptr && std::memcmp(e.salt, salt, kKeySaltSize) != 0) continue;
        if (e.handsoff != (handsoff ? 1 : 0)) continue;
        std::memcpy(out.key, e.key, 16);
        std::memcpy(out.iv, e.iv, 16);
        return true;
    }
    return false;
}

void KeyCache::store(const char* password, const uint8_t* salt, bool handsoff, const DerivedKey& key) {
    Entry& e = entries_[next_];
    // Clearing the old entry also provides the zero after the password that find tests, since the
    // copy below leaves the terminator out.
    secure_wipe(&e, sizeof e);
    std::memcpy(e.key, key.key, 16);
    std::memcpy(e.iv, key.iv, 16);
    std::memcpy(e.password, password, password_length(password));
    e.salt_present = salt != nullptr ? 1 : 0;
    if (salt != nullptr) std::memcpy(e.salt, salt, kKeySaltSize);
    e.handsoff = handsoff ? 1 : 0;
    // The fifth store goes back to entry 0. Duplicates are not looked for here; derive_key_and_iv
    // stores only after a failed find.
    next_ = (next_ + 1) % kEntries;
}

void KeyCache::clear() {
    // computed_ is left alone, so the count goes on across a clear.
    secure_wipe(entries_, sizeof entries_);
    next_ = 0;
}

KeyCache& key_cache() {
    static KeyCache cache;
    return cache;
}

void derive_key_and_iv(const char* password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
    KeyCache& cache = key_cache();
    // A hit skips all 262144 rounds and does not count as a computation.
    if (cache.find(password, salt, handsoff, out)) return;
    KeyDeriver deriver;
    deriver.compute(password, salt, handsoff, out);
    cache.count_computation();
    cache.store(password, salt, handsoff, out);
}

void derive_key(Aes128Decryptor& decryptor, const char* password, const uint8_t* salt, bool handsoff,
                bool old_only) {
    // Returning here leaves the decryptor's key and chain as they were. It also keeps empty
    // passwords from the cache, where one without salt and with handsoff false would match a
    // zeroed entry.
    if (password == nullptr || password[0] == 0 || old_only) return;
    DerivedKey derived;
    derive_key_and_iv(password, salt, handsoff, derived);
    decryptor.set_key(derived.key, derived.iv);
}

int set_up_decryption(Aes128Decryptor& decryptor, int version, const char* password, bool handsoff,
                      const uint8_t* salt) {
    const bool have_password = password != nullptr && password[0] != 0;
    // A version below 29 with a password is still returned, though the decryptor is not keyed: 20
    // gives 20, while an empty password gives 0 for any version.
    derive_key(decryptor, password, salt, handsoff, version < kFirstAesVersion);
    return have_password ? version : 0;
}

}  // namespace zup
