// Key and IV derivation from a password and an 8-byte salt, the process-wide cache of the last
// four derivations, and the decryption set-up of one encrypted item.
//
// The derivation: B = the password in UTF-16 little-endian (no terminator; the Secret holds
// exactly those bytes, converted where the password was typed) followed by the salt,
// if any; 262144 rounds of SHA-1 updates over B and a 3-byte little-endian round counter; the IV
// byte k is the low byte of word 4 of the digest taken (from a copy of the running context) at
// round 16384 * k; the key is digest words 0..3 of the final digest, each least significant byte
// first. With handsoff false the in-place SHA-1 form takes part (see sha1.h), which changes B
// between rounds for passwords of 60 characters and more with a salt.
//
// For the data pipe:
//   decrypt_version_ = set_up_decryption(decryptor_, version, &password, handsoff, salt_or_null);
//   ...
//   if (decrypt_version_ != 0) decryptor_.decrypt_in_place(buffer, rounded_up_to_16(size));
//
// Everything here is single-threaded, like the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/secret.h"
#include "crypt/aes.h"
#include "crypt/sha1.h"

namespace zup {

constexpr int kKeySaltSize = 8;
constexpr uint32_t kKeyDerivationRounds = 0x40000;
constexpr int kFirstAesVersion = 29;     // unpack versions below use the older, absent cipher
constexpr int kHandsoffVersion = 36;     // from this version on handsoff is true

struct DerivedKey {
    uint8_t key[16];
    uint8_t iv[16];

    DerivedKey() : key{}, iv{} {}
    ~DerivedKey();
    DerivedKey(const DerivedKey&) = delete;
    DerivedKey& operator=(const DerivedKey&) = delete;
};

// One uncached derivation. Its buffers (the password's bytes, the SHA-1 states) are wiped after
// each computation.
class KeyDeriver {
public:
    KeyDeriver() = default;
    ~KeyDeriver();
    KeyDeriver(const KeyDeriver&) = delete;
    KeyDeriver& operator=(const KeyDeriver&) = delete;

    void compute(const Secret& password, const uint8_t* salt_or_null, bool handsoff, DerivedKey& out);

private:
    uint8_t bytes_[Secret::kCapacity + kKeySaltSize] = {};
    Sha1 running_ = {};
    Sha1 copy_ = {};
};

// The last four derivations, so that the items sharing a salt (an archive's headers, the files
// of a solid archive) derive once. An entry keeps the derived key and IV, the salt and the flag,
// and the password's serial number in place of its text: the password lives only in its one
// Secret, and a changed or wiped Secret (a password typed again) never matches an old entry.
// A new derivation takes an empty entry (the lowest first), else the one used longest ago, which
// is wiped: the headers' key of an archive with encrypted headers, wanted before every file,
// stays while each file's own salt comes and goes (taking the entries in turn dropped it every
// fourth file). Zeroed entries never match because an empty password (serial 0) never reaches
// the cache.
class KeyCache {
public:
    static constexpr int kEntries = 4;

    KeyCache() = default;
    ~KeyCache() { clear(); }
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    // The same password (by its serial), salt presence and bytes, handsoff flag.
    bool find(const Secret& password, const uint8_t* salt_or_null, bool handsoff, DerivedKey& out);
    void store(const Secret& password, const uint8_t* salt_or_null, bool handsoff, const DerivedKey& key);
    // Wipes every entry (the password wiped, end of run).
    void clear();
    // True when every entry is wiped (nothing derived is held).
    bool holds_nothing() const;

    // Derivations computed (not found in the cache) since the process started; for tests and
    // benches.
    uint64_t computed() const { return computed_; }
    void count_computation() { ++computed_; }

private:
    struct Entry {
        uint8_t key[16];
        uint8_t iv[16];
        uint64_t password_serial = 0;
        uint8_t salt_present = 0;
        uint8_t salt[kKeySaltSize];
        uint8_t handsoff = 0;
        uint64_t last_used = 0;  // 0: empty
    };
    static void wipe_entry(Entry& e);

    Entry entries_[kEntries] = {};
    uint64_t uses_ = 0;
    uint64_t computed_ = 0;
};

KeyCache& key_cache();

// Key and IV for the password and salt, from the cache or computed and cached. The packer's
// encryptor uses the same path, so both sides agree by construction.
void derive_key_and_iv(const Secret& password, const uint8_t* salt_or_null, bool handsoff, DerivedKey& out);

// Keys the decryptor. Does nothing at all when the password is null or empty or old_only is set.
void derive_key(Aes128Decryptor& decryptor, const Secret* password, const uint8_t* salt_or_null,
                bool handsoff, bool old_only);

// The set-up of one encrypted item (a file's data, the archive comment): returns the version the
// reader must keep as its decrypt_version, that is the given version when the password is not
// empty and 0 (nothing to decrypt) when it is, and keys the decryptor unless version < 29. For
// items that are not encrypted pass version 0.
int set_up_decryption(Aes128Decryptor& decryptor, int version, const Secret* password,
                      bool handsoff, const uint8_t* salt_or_null);

}  // namespace zup
