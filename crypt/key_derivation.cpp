// Password-based key derivation with its four-entry cache.
#include "crypt/key_derivation.h"

#include <cstring>

#include "crypt/secure_wipe.h"

namespace zup {
namespace {

PasswordToWide g_converter = utf8_password_to_wide;

size_t password_length(const char* password) {
    size_t n = 0;
    while (n < size_t(kMaxPasswordLength) && password[n] != 0) ++n;
    return n;
}

}  // namespace

size_t utf8_password_to_wide(const char* password, char16_t* out, size_t capacity) {
    const auto* p = reinterpret_cast<const unsigned char*>(password);
    size_t written = 0;
    while (*p != 0 && written < capacity) {
        uint32_t c = *p++;
        int more = 0;
        uint32_t min = 0;
        if (c < 0x80) {
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, c &= 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, c &= 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, c &= 0x07, min = 0x10000;
        } else {
            c = 0xFFFD;  // stray continuation byte or a byte that never starts a character
        }
        for (; more > 0; --more) {
            if ((*p & 0xC0) != 0x80) {  // truncated sequence: the next byte starts afresh
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            if (capacity - written < 2) break;
            c -= 0x10000;
            out[written++] = char16_t(0xD800 + (c >> 10));
            out[written++] = char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out[written++] = char16_t(c);
        }
    }
    return written;
}

void set_password_converter(PasswordToWide converter) {
    g_converter = converter != nullptr ? converter : utf8_password_to_wide;
}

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
    // Only the first 127 bytes count; the conversion gets room for 127 units and the 128th is
    // always the terminator.
    char narrow[kMaxPasswordLength + 1] = {};
    std::memcpy(narrow, password, password_length(password));
    std::memset(wide_, 0, sizeof wide_);
    size_t units = g_converter(narrow, wide_, kMaxPasswordLength);
    secure_wipe(narrow, sizeof narrow);
    if (units > size_t(kMaxPasswordLength)) units = kMaxPasswordLength;
    wide_[kMaxPasswordLength] = 0;
    size_t chars = 0;
    while (chars < units && wide_[chars] != 0) ++chars;

    size_t n = 0;
    for (size_t k = 0; k < chars; ++k) {
        bytes_[n++] = uint8_t(wide_[k]);
        bytes_[n++] = uint8_t(wide_[k] >> 8);
    }
    if (salt != nullptr) {
        std::memcpy(bytes_ + n, salt, kSaltSize);
        n += kSaltSize;
    }

    uint32_t digest[5];
    sha1_init(running_);
    for (uint32_t i = 0; i < kKeyDerivationRounds; ++i) {
        // With handsoff false this may transform whole blocks of bytes_ in place, and later
        // rounds then hash the changed bytes: stored archives depend on it.
        sha1_update(running_, bytes_, n, handsoff);
        uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        sha1_update(running_, counter, 3, handsoff);
        if (i % (kKeyDerivationRounds / 16) == 0) {
            copy_ = running_;
            sha1_final(copy_, digest, handsoff);
            out.iv[i / (kKeyDerivationRounds / 16)] = uint8_t(digest[4]);
        }
    }
    sha1_final(running_, digest, handsoff);
    for (int w = 0; w < 4; ++w) {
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
        if (std::memcmp(e.password, password, length) != 0 || e.password[length] != 0) continue;
        if (e.salt_present != (salt != nullptr ? 1 : 0)) continue;
        if (salt != nullptr && std::memcmp(e.salt, salt, kSaltSize) != 0) continue;
        if (e.handsoff != (handsoff ? 1 : 0)) continue;
        std::memcpy(out.key, e.key, 16);
        std::memcpy(out.iv, e.iv, 16);
        return true;
    }
    return false;
}

void KeyCache::store(const char* password, const uint8_t* salt, bool handsoff, const DerivedKey& key) {
    Entry& e = entries_[next_];
    secure_wipe(&e, sizeof e);
    std::memcpy(e.key, key.key, 16);
    std::memcpy(e.iv, key.iv, 16);
    std::memcpy(e.password, password, password_length(password));
    e.salt_present = salt != nullptr ? 1 : 0;
    if (salt != nullptr) std::memcpy(e.salt, salt, kSaltSize);
    e.handsoff = handsoff ? 1 : 0;
    next_ = (next_ + 1) % kEntries;
}

void KeyCache::clear() {
    secure_wipe(entries_, sizeof entries_);
    next_ = 0;
}

KeyCache& key_cache() {
    static KeyCache cache;
    return cache;
}

void derive_key_and_iv(const char* password, const uint8_t* salt, bool handsoff, DerivedKey& out) {
    KeyCache& cache = key_cache();
    if (cache.find(password, salt, handsoff, out)) return;
    KeyDeriver deriver;
    deriver.compute(password, salt, handsoff, out);
    cache.count_computation();
    cache.store(password, salt, handsoff, out);
}

void derive_key(Aes128Decryptor& decryptor, const char* password, const uint8_t* salt, bool handsoff,
                bool old_only) {
    if (password == nullptr || password[0] == 0 || old_only) return;
    DerivedKey derived;
    derive_key_and_iv(password, salt, handsoff, derived);
    decryptor.set_key(derived.key, derived.iv);
}

int set_up_decryption(Aes128Decryptor& decryptor, int version, const char* password, bool handsoff,
                      const uint8_t* salt) {
    const bool have_password = password != nullptr && password[0] != 0;
    derive_key(decryptor, password, salt, handsoff, version < kFirstAesVersion);
    return have_password ? version : 0;
}

}  // namespace zup
