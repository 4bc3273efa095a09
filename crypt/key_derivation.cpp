// Password-based key derivation with its four-entry cache.
#include "crypt/key_derivation.h"

#include <cstring>

#include "base/secure_wipe.h"

namespace zup {

DerivedKey::~DerivedKey() {
    secure_wipe(key, sizeof key);
    secure_wipe(iv, sizeof iv);
}

KeyDeriver::~KeyDeriver() {
    secure_wipe(bytes_, sizeof bytes_);
    secure_wipe(&running_, sizeof running_);
    secure_wipe(&copy_, sizeof copy_);
}

// The password may fill at most Secret::kCapacity bytes, since bytes_ has room for just that plus
// the salt. The object can be used again after a call, because each call rebuilds bytes_ and
// initialises running_ anew.
void KeyDeriver::compute(const Secret& password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
    size_t n = password.size();
    std::memcpy(bytes_, password.data(), n);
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
        // Three bytes hold every round number, the last being 0x3FFFF. Round 0x12345 is hashed as
        // 45 23 01.
        uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        sha1_update(running_, counter, 3, handsoff);
        // The interval is 262144 / 16 = 16384, so rounds 0, 16384, ... 245760 set iv[0] to iv[15],
        // one byte each. The sample comes after the round's own updates, so iv[0] already covers
        // one password, salt and counter. Finishing a copy is necessary because sha1_final clears
        // its context, and running_ must go on to the next round.
        if (i % (kKeyDerivationRounds / 16) == 0) {
            copy_ = running_;
            sha1_final(copy_, digest, handsoff);
            out.iv[i / (kKeyDerivationRounds / 16)] = uint8_t(digest[4]);
        }
    }
    sha1_final(running_, digest, handsoff);
    for (int w = 0; w < 4; ++w) {
        // A digest word 0x11223344 becomes the key bytes 44 33 22 11.
        for (int b = 0; b < 4; ++b) out.key[4 * w + b] = uint8_t(digest[w] >> (8 * b));
    }
    secure_wipe(digest, sizeof digest);
    secure_wipe(bytes_, sizeof bytes_);
    secure_wipe(&running_, sizeof running_);
    secure_wipe(&copy_, sizeof copy_);
}

bool KeyCache::find(const Secret& password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
    for (Entry& e : entries_) {
        if (e.password_serial == 0 || e.password_serial != password.serial()) continue;
        if (e.salt_present != (salt != nullptr ? 1 : 0)) continue;
        if (salt != nullptr && std::memcmp(e.salt, salt, kKeySaltSize) != 0) continue;
        if (e.handsoff != (handsoff ? 1 : 0)) continue;
        std::memcpy(out.key, e.key, 16);
        std::memcpy(out.iv, e.iv, 16);
        // A hit renews the entry's stamp, which is what makes store() evict by last use and not by
        // age. Counting up before the assignment keeps every stamp above 0, the mark of an empty
        // entry.
        e.last_used = ++uses_;
        return true;
    }
    return false;
}

void KeyCache::store(const Secret& password, const uint8_t* salt, bool handsoff, const DerivedKey& key) {
    // The strict comparison keeps the lowest index among equals: stamps 5, 0, 0, 3 choose entry 1,
    // and 7, 4, 9, 5 also choose entry 1. No search for an equal entry is made here;
    // derive_key_and_iv calls find() first.
    Entry* oldest = &entries_[0];
    for (Entry& candidate : entries_)
        if (candidate.last_used < oldest->last_used) oldest = &candidate;
    Entry& e = *oldest;
    // Wiping first also clears the old salt, which would otherwise stay behind when the new
    // derivation has none.
    wipe_entry(e);
    std::memcpy(e.key, key.key, 16);
    std::memcpy(e.iv, key.iv, 16);
    e.password_serial = password.serial();
    e.salt_present = salt != nullptr ? 1 : 0;
    if (salt != nullptr) std::memcpy(e.salt, salt, kKeySaltSize);
    e.handsoff = handsoff ? 1 : 0;
    e.last_used = ++uses_;
}

void KeyCache::wipe_entry(Entry& e) {
    secure_wipe(e.key, sizeof e.key);
    secure_wipe(e.iv, sizeof e.iv);
    e.password_serial = 0;
    e.salt_present = 0;
    secure_wipe(e.salt, sizeof e.salt);
    e.handsoff = 0;
    e.last_used = 0;
}

void KeyCache::clear() {
    for (Entry& e : entries_) wipe_entry(e);
}

// The counters uses_ and computed_ are not looked at, as clear() leaves them running.
bool KeyCache::holds_nothing() const {
    auto zero = [](const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    for (const Entry& e : entries_) {
        if (!zero(e.key, sizeof e.key) || !zero(e.iv, sizeof e.iv) || !zero(e.salt, sizeof e.salt)) return false;
        if (e.password_serial != 0 || e.salt_present != 0 || e.handsoff != 0 || e.last_used != 0) return false;
    }
    return true;
}

KeyCache& key_cache() {
    static KeyCache cache;
    return cache;
}

void derive_key_and_iv(const Secret& password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
    KeyCache& cache = key_cache();
    if (cache.find(password, salt, handsoff, out)) return;
    KeyDeriver deriver;
    deriver.compute(password, salt, handsoff, out);
    cache.count_computation();
    cache.store(password, salt, handsoff, out);
}

void derive_key(Aes128Decryptor& decryptor, const Secret* password, const uint8_t* salt, bool handsoff,
                bool old_only) {
    // An early return leaves the decryptor's earlier key and chaining block in place.
    if (password == nullptr || password->empty() || old_only) return;
    DerivedKey derived;
    derive_key_and_iv(*password, salt, handsoff, derived);
    decryptor.set_key(derived.key, derived.iv);
}

int set_up_decryption(Aes128Decryptor& decryptor, int version, const Secret* password, bool handsoff,
                      const uint8_t* salt) {
    const bool have_password = password != nullptr && !password->empty();
    // With a password, version 36 keys the decryptor and returns 36, while version 20 returns 20
    // with the decryptor untouched.
    derive_key(decryptor, password, salt, handsoff, version < kFirstAesVersion);
    return have_password ? version : 0;
}

}  // namespace zup
