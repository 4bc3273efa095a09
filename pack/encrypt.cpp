// AES-128 CBC encryption: a table-driven forward cipher over the shared S-box and key schedule.
#include "crypt/byte_order.h"
#include "pack/encrypt.h"

#include <cstring>

#include "base/secure_wipe.h"
#include "crypt/key_derivation.h"

namespace zup {
namespace {

// S-box combined with the MixColumns coefficients 02 01 01 03, in the four byte rotations;
// big-endian columns as in the decryptor.
struct EncryptTables {
    uint32_t enc[4][256];
    bool built;
};
EncryptTables g_enc;

// Doubles a byte in the AES field: a bit shifted out at the top is folded back with the polynomial
// 0x11B. 0x57 gives 0xAE; 0x80 gives 0x100 ^ 0x11B = 0x1B.
inline uint32_t xtime(uint32_t x) { return ((x << 1) ^ ((x & 0x80) ? 0x11B : 0)) & 0xFF; }

void build_tables() {
    if (g_enc.built) return;
    const AesTables& t = aes_tables();
    for (int i = 0; i < 256; ++i) {
        const uint32_t s = t.sbox[i];
        const uint32_t s2 = xtime(s);
        // One lookup thus does SubBytes and MixColumns for a byte of row 0. For s = 0x63, s2 is
        // 0xC6 and the word is 0xC66363A5; its rotation for row 1 is 0xA5C66363.
        const uint32_t w = (s2 << 24) | (s << 16) | (s << 8) | (s2 ^ s);
        g_enc.enc[0][i] = w;
        g_enc.enc[1][i] = ror8(w);
        g_enc.enc[2][i] = ror8(ror8(w));
        g_enc.enc[3][i] = ror8(ror8(ror8(w)));
    }
    g_enc.built = true;
}

// Runs the ten rounds on one block; rk points at the 44 words of the key schedule. The tables must
// be built, which the constructor of Aes128Encryptor sees to.
void encrypt_block(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
    const auto& e = g_enc.enc;
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        // ShiftRows: output column c takes row r from column c + r.
        const uint32_t t0 = e[0][s0 >> 24] ^ e[1][(s1 >> 16) & 0xFF] ^ e[2][(s2 >> 8) & 0xFF] ^ e[3][s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = e[0][s1 >> 24] ^ e[1][(s2 >> 16) & 0xFF] ^ e[2][(s3 >> 8) & 0xFF] ^ e[3][s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = e[0][s2 >> 24] ^ e[1][(s3 >> 16) & 0xFF] ^ e[2][(s0 >> 8) & 0xFF] ^ e[3][s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = e[0][s3 >> 24] ^ e[1][(s0 >> 16) & 0xFF] ^ e[2][(s1 >> 8) & 0xFF] ^ e[3][s2 & 0xFF] ^ rk[3];
        // All four new columns are computed from the old ones, so the state is replaced after the
        // last of them.
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it takes bare S-box bytes instead of the combined
    // tables.
    const uint8_t* sb = aes_tables().sbox;
    auto last = [sb](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(sb[a >> 24]) << 24) | (uint32_t(sb[(b >> 16) & 0xFF]) << 16) |
               (uint32_t(sb[(c >> 8) & 0xFF]) << 8) | uint32_t(sb[d & 0xFF]);
    };
    store_be32(out, last(s0, s1, s2, s3) ^ rk[0]);
    store_be32(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
    store_be32(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
    store_be32(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

}  // namespace

Aes128Encryptor::Aes128Encryptor() : chain_{}, round_keys_{} { build_tables(); }

Aes128Encryptor::~Aes128Encryptor() {
    secure_wipe(chain_, sizeof chain_);
    secure_wipe(round_keys_, sizeof round_keys_);
}

// Also starts a new CBC chain: the IV stands in for the ciphertext block before the first one.
void Aes128Encryptor::set_key(const uint8_t key[16], const uint8_t iv[16]) {
    std::memcpy(chain_, iv, 16);
    aes128_expand_key(key, round_keys_);
}

bool Aes128Encryptor::set_password(const Secret& password, const uint8_t* salt, bool handsoff) {
    // Leaves before chain_ and round_keys_ are touched, so a key set earlier stays in force.
    if (password.empty()) return false;
    DerivedKey derived;
    derive_key_and_iv(password, salt, handsoff, derived);
    set_key(derived.key, derived.iv);
    return true;
}

ptrdiff_t Aes128Encryptor::encrypt_cbc(const uint8_t* input, ptrdiff_t length, uint8_t* output) {
    if (input == nullptr || output == nullptr || length <= 0) return 0;
    const ptrdiff_t blocks = length / 16;
    uint8_t block[16];
    for (ptrdiff_t n = 0; n < blocks; ++n, input += 16, output += 16) {
        // The mix goes into a separate block, which lets output be the same buffer as input.
        for (int k = 0; k < 16; ++k) block[k] = uint8_t(input[k] ^ chain_[k]);
        encrypt_block(round_keys_, block, chain_);
        // chain_ now holds the ciphertext, which is both the result and the mask for the next
        // block.
        std::memcpy(output, chain_, 16);
    }
    secure_wipe(block, sizeof block);
    return blocks * 16;
}

}  // namespace zup
