// AES-128 CBC encryption for the packer: enciphered file data, comments and block headers that
// the extractor's Aes128Decryptor reads back.
//
// Use:
//   Aes128Encryptor e;
//   e.set_password(password, salt, unpack_version >= 36);   // same derivation as the reader
//   size_t n = aes_padded_size(size);                        // pad the tail (zeros will do)
//   e.encrypt_in_place(buffer, n);
//
// The salt (8 bytes) should come from a random source of the caller's choosing. Like the
// decryptor, the chaining block carries over from call to call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/secret.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"

namespace zup {

inline size_t aes_padded_size(size_t size) { return (size + 15) & ~size_t(15); }

class Aes128Encryptor {
public:
    Aes128Encryptor();
    ~Aes128Encryptor();
    Aes128Encryptor(const Aes128Encryptor&) = delete;
    Aes128Encryptor& operator=(const Aes128Encryptor&) = delete;

    void set_key(const uint8_t key[16], const uint8_t iv[16]);
    // Derives key and IV as the extractor does (through the shared key cache). Returns false,
    // keying nothing, for an empty password.
    bool set_password(const Secret& password, const uint8_t* salt_or_null, bool handsoff);

    // Encrypts floor(length / 16) blocks and returns the bytes processed (0 for a missing input or
    // a length of 0 or less); a shorter tail is left untouched.
    ptrdiff_t encrypt_cbc(const uint8_t* input, ptrdiff_t length, uint8_t* output);
    ptrdiff_t encrypt_in_place(uint8_t* buffer, ptrdiff_t length) {
        return encrypt_cbc(buffer, length, buffer);
    }

private:
    uint8_t chain_[16];
    uint32_t round_keys_[kAes128RoundKeyWords];
};

}  // namespace zup
