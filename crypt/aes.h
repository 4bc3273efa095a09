// AES-128 (FIPS-197) decryption in cipher-block-chaining mode.
//
// Use:
//   Aes128Decryptor d;               // tables are built on first construction
//   d.set_key(key, iv);              // usually through derive_key / set_up_decryption
//   d.decrypt_in_place(buf, len);    // whole 16-byte blocks; a shorter tail is left untouched
//
// The chaining block persists between calls, so a stream decrypted in several calls gives the
// same bytes as one call over all of it. Key and chain are wiped when the object dies.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zup {

constexpr int kAesBlockSize = 16;
constexpr int kAes128RoundKeyWords = 44;  // 11 round keys of 4 words

// Process-wide tables, built at first use and never freed.
struct AesTables {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint8_t rcon[30];
    // Inverse S-box combined with the InvMixColumns coefficients 0e 09 0d 0b, in the four byte
    // rotations. Words are big-endian columns: byte 0 of the column is bits 31..24.
    uint32_t dec[4][256];
};

// Builds the tables unless they exist (they count as missing while sbox[0] is still 0).
void aes_prepare_tables();
const AesTables& aes_tables();

// AES-128 key expansion: 44 big-endian words, round key r at words 4r..4r+3.
void aes128_expand_key(const uint8_t key[16], uint32_t round_keys[kAes128RoundKeyWords]);

class Aes128Decryptor {
public:
    Aes128Decryptor();
    ~Aes128Decryptor();
    Aes128Decryptor(const Aes128Decryptor&) = delete;
    Aes128Decryptor& operator=(const Aes128Decryptor&) = delete;

    // Takes the IV as the chaining block and prepares the key schedule for the equivalent
    // inverse cipher.
    void set_key(const uint8_t key[16], const uint8_t iv[16]);

    // Decrypts floor(length / 16) blocks from input to output (which may be the same buffer) and
    // returns the bytes processed; 0 for a missing input or a length of 0 or less.
    ptrdiff_t decrypt_cbc(const uint8_t* input, ptrdiff_t length, uint8_t* output);
    ptrdiff_t decrypt_in_place(uint8_t* buffer, ptrdiff_t length) {
        return decrypt_cbc(buffer, length, buffer);
    }

    const uint8_t* chain() const { return chain_; }

    // AES-NI is used where the processor has it; the results are identical. Tests and benches
    // turn it off to exercise the table-driven cipher.
    void set_hardware_allowed(bool allowed);
    bool uses_hardware() const { return use_aesni_; }

private:
    uint8_t chain_[16];
    // Round keys in decryption order: round key 10 first, round keys 9..1 with InvMixColumns
    // applied, round key 0 last.
    uint32_t round_keys_[kAes128RoundKeyWords];
    bool use_aesni_;
};

}  // namespace zup
