#include "base/crc32.h"

#include <array>

#include "base/byte_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "base/cpu_features.h"
#define ZUP_CRC_FOLDING 1
#endif

namespace zup {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slicing-by-8: table[0] is the ordinary byte table; table[k][i] is the register after byte i is
// followed by k zero bytes, so eight bytes fold into the register with eight independent lookups.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// The byte table's entry: the register after byte i, from a zero register.
constexpr uint32_t byte_entry(uint32_t i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    return c;
}
static_assert(byte_entry(1) == 0x77073096u);

// Built at first use rather than stored: 8 KiB less in every stub for a few microseconds once
// per process. (A constant expression here would be placed in the file.)
CrcTables build_tables() {
    CrcTables t;
    for (uint32_t i = 0; i < 256; ++i) t[0][i] = byte_entry(i);
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

const CrcTables& tables() {
    static const CrcTables built = build_tables();
    return built;
}

uint32_t crc32_slicing(uint32_t crc, const uint8_t* p, size_t n) {
    const CrcTables& t = tables();
    const auto& t0 = t[0];
    for (; n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; --n) crc = t0[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = crc ^ load_le32(p);
        const uint32_t hi = load_le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n) crc = t0[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef ZUP_CRC_FOLDING

// Folding with carry-less multiplication, for long buffers on processors that have it. The CRC
// register is the remainder of the message polynomial times x^32 modulo P, and a 16-byte lane
// followed by D more bits of message can be replaced by its remainder times x^D: moved D bits
// on, it keeps the remainder of the whole. In the reflected bit order a lane's low 64 bits hold
// its higher powers, so they are multiplied by x^(D+32) mod P and the high 64 bits by
// x^(D-32) mod P, each constant bit-reflected and shifted left by one (the reflected product of
// PCLMULQDQ comes out one bit short). What is left at the end is one lane whose CRC, from a zero
// register, continues the table code.
constexpr uint64_t fold_constant(int power) {
    uint64_t r = 1;  // x^power mod P, P = x^32 + 0x04C11DB7
    for (int i = 0; i < power; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
    }
    uint64_t reflected = 0;
    for (int i = 0; i < 32; ++i) reflected |= ((r >> i) & 1) << (31 - i);
    return reflected << 1;
}
static_assert(fold_constant(544) == 0x154442BD4ull);

__attribute__((target("sse2,pclmul"))) inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2,pclmul"))) inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// n >= 64.
__attribute__((target("sse2,pclmul"))) uint32_t crc32_folding(uint32_t crc, const uint8_t* p, size_t n) {
    const __m128i by_four = _mm_set_epi64x(int64_t(fold_constant(512 - 32)), int64_t(fold_constant(512 + 32)));
    const __m128i by_one = _mm_set_epi64x(int64_t(fold_constant(128 - 32)), int64_t(fold_constant(128 + 32)));
    // Starting from register crc equals starting from zero with crc XORed into the first bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int32_t(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        x0 = fold(x0, by_four, load(p));
        x1 = fold(x1, by_four, load(p + 16));
        x2 = fold(x2, by_four, load(p + 32));
        x3 = fold(x3, by_four, load(p + 48));
    }
    __m128i x = fold(fold(fold(x0, by_one, x1), by_one, x2), by_one, x3);
    for (; n >= 16; n -= 16, p += 16) x = fold(x, by_one, load(p));
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return crc32_slicing(crc32_slicing(0, last, 16), p, n);
}

bool has_folding() {
    return cpu_features().pclmul;
}

#endif

}  // namespace

uint32_t crc32_table_entry(int i) { return tables()[0][i & 0xFF]; }

uint32_t crc32_update(uint32_t crc, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZUP_CRC_FOLDING
    static const bool folding = has_folding();
    if (n >= 256 && folding) return crc32_folding(crc, p, n);
#endif
    return crc32_slicing(crc, p, n);
}

}  // namespace zup
