// AES-128 decryption: tables built from GF(2^8) logarithms, a table-driven equivalent inverse
// cipher, and an AES-NI path (same results) where the processor has it.
#include "crypt/aes.h"
#include "crypt/byte_order.h"

#include <cstring>

#include "base/secure_wipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "base/cpu_features.h"
#define ZUP_HAVE_AESNI 1
#endif

namespace zup {
namespace {

// A non-zero sbox[0] doubles as the "tables are built" mark, because the finished S-box holds 0x63
// there. decrypt_block and inv_mix_column read the tables without testing that mark, so a build
// must come first.
AesTables g_tables;  // zero until aes_prepare_tables runs

// InvMixColumns of one big-endian column: dec[k][sbox[x]] is the InvMixColumns product of x.
inline uint32_t inv_mix_column(uint32_t w) {
    // dec already contains the inverse S-box, so sending each byte through sbox first cancels it
    // and leaves only the multiplication by 0e 09 0d 0b.
    const AesTables& t = g_tables;
    return t.dec[0][t.sbox[w >> 24]] ^ t.dec[1][t.sbox[(w >> 16) & 0xFF]] ^
           t.dec[2][t.sbox[(w >> 8) & 0xFF]] ^ t.dec[3][t.sbox[w & 0xFF]];
}

// Takes the 44 words in the order set_key leaves them, round key 10 first. All of in is loaded
// before out is written, so the two may overlap.
void decrypt_block(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
    const AesTables& t = g_tables;
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        // InvShiftRows moves row r of column c to column c + r: output column c takes row r
        // from column c - r.
        const uint32_t t0 = t.dec[0][s0 >> 24] ^ t.dec[1][(s3 >> 16) & 0xFF] ^
                            t.dec[2][(s2 >> 8) & 0xFF] ^ t.dec[3][s1 & 0xFF] ^ rk[0];
        // Column 1 shows the wrap-around: row 0 comes from column 1, row 1 from column 0, row 2
        // from column 1 - 2 = 3 (mod 4) and row 3 from column 1 - 3 = 2 (mod 4).
        const uint32_t t1 = t.dec[0][s1 >> 24] ^ t.dec[1][(s0 >> 16) & 0xFF] ^
                            t.dec[2][(s3 >> 8) & 0xFF] ^ t.dec[3][s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = t.dec[0][s2 >> 24] ^ t.dec[1][(s1 >> 16) & 0xFF] ^
                            t.dec[2][(s0 >> 8) & 0xFF] ^ t.dec[3][s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = t.dec[0][s3 >> 24] ^ t.dec[1][(s2 >> 16) & 0xFF] ^
                            t.dec[2][(s1 >> 8) & 0xFF] ^ t.dec[3][s0 & 0xFF] ^ rk[3];
        // Each new column reads all four old ones, so the state is replaced only after t3 is done.
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // Nine rounds moved rk to word 36; this step reaches words 40..43, the cipher key itself.
    rk += 4;
    const uint8_t* is = t.inv_sbox;
    // The last round has no InvMixColumns, so it takes plain inv_sbox bytes instead of dec words,
    // with the same column choice as in the loop.
    auto last = [is](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(is[a >> 24]) << 24) | (uint32_t(is[(b >> 16) & 0xFF]) << 16) |
               (uint32_t(is[(c >> 8) & 0xFF]) << 8) | uint32_t(is[d & 0xFF]);
    };
    store_be32(out, last(s0, s3, s2, s1) ^ rk[0]);
    store_be32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    store_be32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    store_be32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

// Each plaintext block is the decrypted block XORed with the ciphertext before it; chain supplies
// that ciphertext for the first block, which is the IV right after set_key.
ptrdiff_t decrypt_cbc_tables(const uint32_t* rk, uint8_t chain[16], const uint8_t* input,
                             ptrdiff_t blocks, uint8_t* output) {
    uint8_t cipher[16];
    uint8_t plain[16];
    for (ptrdiff_t n = 0; n < blocks; ++n, input += 16, output += 16) {
        // Keep the ciphertext before the output (possibly the same bytes) is written.
        std::memcpy(cipher, input, 16);
        decrypt_block(rk, cipher, plain);
        for (int k = 0; k < 16; ++k) output[k] = uint8_t(plain[k] ^ chain[k]);
        // The saved ciphertext masks the next block. After the last block it stays in chain, which
        // lets a later call carry on in mid-stream; with zero blocks chain keeps its value.
        std::memcpy(chain, cipher, 16);
    }
    secure_wipe(plain, sizeof plain);
    return blocks * 16;
}

#ifdef ZUP_HAVE_AESNI
bool cpu_has_aesni() { return cpu_features().aes; }

__attribute__((target("aes,sse2"))) void decrypt_cbc_aesni(const uint32_t* rk, uint8_t chain[16],
                                                           const uint8_t* input, ptrdiff_t blocks,
                                                           uint8_t* output) {
    // The schedule is already in the equivalent-inverse form that aesdec expects; AES-NI takes
    // each round key in byte order.
    __m128i k[11];
    // The words hold byte 0 in bits 31..24, while x86 stores words with the low byte first.
    // Copying rk directly would reverse the bytes of every column, so each word goes through
    // store_be32.
    for (int r = 0; r < 11; ++r) {
        uint8_t bytes[16];
        for (int c = 0; c < 4; ++c) store_be32(bytes + 4 * c, rk[4 * r + c]);
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        secure_wipe(bytes, sizeof bytes);
    }
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    ptrdiff_t n = 0;
    // CBC decryption has no dependency between blocks: four are kept in flight.
    for (; n + 4 <= blocks; n += 4, input += 64, output += 64) {
        // All four ciphertext blocks are loaded before any store, because c0..c2 are still needed
        // as masks after decryption and output may be the same memory as input.
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 32));
        const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 48));
        __m128i b0 = _mm_xor_si128(c0, k[0]);
        __m128i b1 = _mm_xor_si128(c1, k[0]);
        __m128i b2 = _mm_xor_si128(c2, k[0]);
        __m128i b3 = _mm_xor_si128(c3, k[0]);
        // aesdec applies InvMixColumns before it adds the key, which is why round keys 1..9 must
        // already have been through inv_mix_column. Interleaving four independent blocks lets the
        // processor overlap the instructions.
        for (int r = 1; r < 10; ++r) {
            b0 = _mm_aesdec_si128(b0, k[r]);
            b1 = _mm_aesdec_si128(b1, k[r]);
            b2 = _mm_aesdec_si128(b2, k[r]);
            b3 = _mm_aesdec_si128(b3, k[r]);
        }
        b0 = _mm_xor_si128(_mm_aesdeclast_si128(b0, k[10]), prev);
        b1 = _mm_xor_si128(_mm_aesdeclast_si128(b1, k[10]), c0);
        b2 = _mm_xor_si128(_mm_aesdeclast_si128(b2, k[10]), c1);
        b3 = _mm_xor_si128(_mm_aesdeclast_si128(b3, k[10]), c2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output), b0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16), b1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 32), b2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 48), b3);
        // The last ciphertext of this group masks the first block of the next group or of the
        // single-block loop.
        prev = c3;
    }
    // Handles the 0 to 3 blocks left over: 6 blocks make one group of four and two passes here.
    for (; n < blocks; ++n, input += 16, output += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        __m128i b = _mm_xor_si128(c, k[0]);
        for (int r = 1; r < 10; ++r) b = _mm_aesdec_si128(b, k[r]);
        b = _mm_xor_si128(_mm_aesdeclast_si128(b, k[10]), prev);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output), b);
        prev = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
    for (int r = 0; r < 11; ++r) k[r] = _mm_setzero_si128();
    secure_wipe(k, sizeof k);
}
#else
// Lets the constructor and set_hardware_allowed compile unchanged on other processors, where
// use_aesni_ then stays false.
bool cpu_has_aesni() { return false; }
#endif

}  // namespace

// Repeated calls return at once. The order inside matters: the logarithms feed the S-box, and dec
// needs the complete inverse S-box. sbox[0] is set before dec is filled, so the check relies on
// single-threaded use.
void aes_prepare_tables() {
    AesTables& t = g_tables;
    if (t.sbox[0] != 0) return;

    // Powers and logarithms of the generator 3 modulo x^8 + x^4 + x^3 + x + 1.
    uint8_t pow[256];
    uint8_t log[256] = {};
    uint32_t x = 1;
    // The powers repeat after 255 steps, so i = 255 meets x = 1 again and log[1] ends as 255
    // instead of 0. Both users cope: mul reduces modulo 255, and the inverse of 1 becomes pow[0] =
    // 1.
    for (int i = 0; i < 256; ++i) {
        pow[i] = uint8_t(x);
        log[x] = uint8_t(i);
        x ^= (x << 1) ^ ((x & 0x80) ? 0x11B : 0);  // x * 3
        x &= 0xFF;
    }
    // Multiplies by adding logarithms: mul(3, 3) is pow[1 + 1] = 5. Zero has no logarithm and is
    // handled apart.
    auto mul = [&](uint32_t a, uint32_t b) -> uint32_t {
        return (a && b) ? pow[(log[a] + log[b]) % 255] : 0;
    };

    // S-box: affine transform (constant 0x63) of the multiplicative inverse (0 for 0).
    for (int i = 0; i < 256; ++i) {
        uint32_t v = i ? pow[255 - log[i]] : 0;
        uint32_t s = v;
        // XORs the inverse with its four left rotations. For i = 1 this gives 01 ^ 02 ^ 04 ^ 08 ^
        // 10 = 1F, and 1F ^ 63 = 7C.
        for (int r = 0; r < 4; ++r) {
            v = ((v << 1) | (v >> 7)) & 0xFF;
            s ^= v;
        }
        s ^= 0x63;
        t.sbox[i] = uint8_t(s);
        t.inv_sbox[s] = uint8_t(i);
    }

    // Round constants: successive doublings of 1.
    x = 1;
    for (int i = 0; i < 30; ++i) {
        t.rcon[i] = uint8_t(x);
        x = ((x << 1) ^ ((x & 0x80) ? 0x11B : 0)) & 0xFF;
    }

    // For i = 0x7C the inverse S-box gives 1, so w is 0x0E090D0B and dec[1] holds 0x0B0E090D. The
    // rotation places the same coefficients for a byte from the next row.
    for (int i = 0; i < 256; ++i) {
        const uint32_t s = t.inv_sbox[i];
        const uint32_t w = (mul(s, 0x0E) << 24) | (mul(s, 0x09) << 16) | (mul(s, 0x0D) << 8) | mul(s, 0x0B);
        t.dec[0][i] = w;
        t.dec[1][i] = ror8(w);
        t.dec[2][i] = ror8(ror8(w));
        t.dec[3][i] = ror8(ror8(ror8(w)));
    }
}

const AesTables& aes_tables() {
    aes_prepare_tables();
    return g_tables;
}

// Produces the keys in encryption order; set_key reverses them for decryption. Going through
// aes_tables makes this usable before any decryptor exists.
void aes128_expand_key(const uint8_t key[16], uint32_t rk[kAes128RoundKeyWords]) {
    const AesTables& t = aes_tables();
    for (int c = 0; c < 4; ++c) rk[c] = load_be32(key + 4 * c);
    for (int r = 0; r < 10; ++r) {
        const uint32_t temp = rk[4 * r + 3];
        // RotWord then SubWord, plus the round constant in the first byte.
        const uint32_t sub = (uint32_t(t.sbox[(temp >> 16) & 0xFF]) << 24) |
                             (uint32_t(t.sbox[(temp >> 8) & 0xFF]) << 16) |
                             (uint32_t(t.sbox[temp & 0xFF]) << 8) | uint32_t(t.sbox[temp >> 24]);
        // Each word needs the one just computed, so these four lines must stay in order. The last
        // pass, r = 9, fills words 40..43.
        rk[4 * r + 4] = rk[4 * r] ^ sub ^ (uint32_t(t.rcon[r]) << 24);
        rk[4 * r + 5] = rk[4 * r + 1] ^ rk[4 * r + 4];
        rk[4 * r + 6] = rk[4 * r + 2] ^ rk[4 * r + 5];
        rk[4 * r + 7] = rk[4 * r + 3] ^ rk[4 * r + 6];
    }
}

Aes128Decryptor::Aes128Decryptor() : chain_{}, round_keys_{}, use_aesni_(cpu_has_aesni()) {
    aes_prepare_tables();
}

Aes128Decryptor::~Aes128Decryptor() {
    secure_wipe(chain_, sizeof chain_);
    secure_wipe(round_keys_, sizeof round_keys_);
}

// Both paths share the same key schedule and chain, so switching between calls does not disturb a
// stream. Allowing hardware the processor lacks leaves the flag false.
void Aes128Decryptor::set_hardware_allowed(bool allowed) { use_aesni_ = allowed && cpu_has_aesni(); }

void Aes128Decryptor::set_key(const uint8_t key[16], const uint8_t iv[16]) {
    aes_prepare_tables();
    std::memcpy(chain_, iv, 16);
    uint32_t expanded[kAes128RoundKeyWords];
    aes128_expand_key(key, expanded);
    for (int r = 0; r <= 10; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Words 40..43 come first and words 0..3 last. InvMixColumns is linear, so applying it
            // to the middle keys lets the rounds add the key after the column step instead of
            // before it.
            const uint32_t w = expanded[4 * (10 - r) + c];
            round_keys_[4 * r + c] = (r == 0 || r == 10) ? w : inv_mix_column(w);
        }
    }
    secure_wipe(expanded, sizeof expanded);
}

ptrdiff_t Aes128Decryptor::decrypt_cbc(const uint8_t* input, ptrdiff_t length, uint8_t* output) {
    if (input == nullptr || output == nullptr || length <= 0) return 0;
    // The division drops a partial block: 40 bytes give 2 blocks and a return value of 32. Lengths
    // 1 to 15 return 0 and leave the chain as it was.
    const ptrdiff_t blocks = length / 16;
#ifdef ZUP_HAVE_AESNI
    if (use_aesni_) {
        decrypt_cbc_aesni(round_keys_, chain_, input, blocks, output);
        return blocks * 16;
    }
#endif
    return decrypt_cbc_tables(round_keys_, chain_, input, blocks, output);
}

}  // namespace zup
