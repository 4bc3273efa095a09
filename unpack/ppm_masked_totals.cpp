// The frequency sum of the unmasked states of a table: the hot loop of a PPM escape, which runs
// over the long tables of the shortest contexts. SSSE3 handles sixteen 6-byte states at once.
#include "unpack/ppm_model.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZUP_HAVE_SSSE3_TOTALS 1
#endif

namespace zup {

namespace {

constexpr uint32_t kS = PpmModel::kStateSize;

PpmMaskedTotals totals_scalar(const uint8_t* mask, const uint8_t* table, uint32_t n,
                              PpmMaskedTotals t) {
    for (uint32_t i = 0; i < n; ++i, table += kS) {
        const uint32_t keep = mask[table[0]];
        const uint32_t freq = table[1];
        t.sum += freq & keep;
        t.unmasked += keep & 1;
    }
    return t;
}

#ifdef ZUP_HAVE_SSSE3_TOTALS
// Shuffle controls that pick byte `offset` of each of sixteen 6-byte states out of the six
// 16-byte chunks they span: control k fills lane i from byte 6i + offset - 16k of chunk k when
// that byte lies in the chunk, else with zero (0x80).
struct ChunkControls {
    alignas(16) uint8_t v[6][16];
};
constexpr ChunkControls chunk_controls(int offset) {
    ChunkControls c{};
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 16; ++i) {
            const int at = 6 * i + offset - 16 * k;
            c.v[k][i] = at >= 0 && at < 16 ? uint8_t(at) : uint8_t(0x80);
        }
    return c;
}
constexpr ChunkControls kSymbolControls = chunk_controls(0);
constexpr ChunkControls kFreqControls = chunk_controls(1);

bool cpu_has_ssse3() { return __builtin_cpu_supports("ssse3"); }

__attribute__((target("ssse3"))) PpmMaskedTotals totals_ssse3(const uint8_t* mask,
                                                                const uint8_t* table, uint32_t n,
                                                                uint32_t* block_sums) {
    const __m128i zero = _mm_setzero_si128();
    // The masked symbols as a bit set: bit s & 7 of byte s >> 3 (kMasked is 0).
    alignas(16) uint8_t bits[32];
    for (int j = 0; j < 16; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16 * j));
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
        bits[2 * j] = uint8_t(m);
        bits[2 * j + 1] = uint8_t(m >> 8);
    }
    const __m128i bits_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(bits));
    const __m128i bits_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(bits + 16));
    const __m128i bit_of = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i low3 = _mm_set1_epi8(7);
    const __m128i low5 = _mm_set1_epi8(0x1F);
    const __m128i fifteen = _mm_set1_epi8(15);
    const __m128i ones = _mm_set1_epi8(1);
    PpmMaskedTotals t;
    __m128i counts = zero;  // two 64-bit lanes

    uint32_t i = 0;
    for (; i + 16 <= n; i += 16, table += 16 * kS) {
        __m128i symbols = zero;
        __m128i freqs = zero;
        for (int k = 0; k < 6; ++k) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
            symbols = _mm_or_si128(symbols, _mm_shuffle_epi8(chunk, _mm_load_si128(
                reinterpret_cast<const __m128i*>(kSymbolControls.v[k]))));
            freqs = _mm_or_si128(freqs, _mm_shuffle_epi8(chunk, _mm_load_si128(
                reinterpret_cast<const __m128i*>(kFreqControls.v[k]))));
        }
        // Byte symbol >> 3 of the bit set (a 32-entry lookup from two 16-entry ones), then
        // its bit symbol & 7.
        const __m128i row = _mm_and_si128(_mm_srli_epi16(symbols, 3), low5);
        const __m128i high_half = _mm_cmpgt_epi8(row, fifteen);
        const __m128i row_bits = _mm_or_si128(_mm_and_si128(high_half, _mm_shuffle_epi8(bits_hi, row)),
                                              _mm_andnot_si128(high_half, _mm_shuffle_epi8(bits_lo, row)));
        const __m128i bit = _mm_shuffle_epi8(bit_of, _mm_and_si128(symbols, low3));
        const __m128i keep = _mm_cmpeq_epi8(_mm_and_si128(row_bits, bit), zero);
        const __m128i sums = _mm_sad_epu8(_mm_and_si128(freqs, keep), zero);
        t.sum += uint32_t(_mm_cvtsi128_si32(sums)) +
                 uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        block_sums[t.blocks++] = t.sum;
        counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(keep, ones), zero));
    }
    t.unmasked = uint32_t(_mm_cvtsi128_si32(counts)) +
                 uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts)));
    return totals_scalar(mask, table, n - i, t);
}
#endif

}  // namespace

PpmMaskedTotals ppm_masked_totals(const uint8_t* mask, const uint8_t* table, uint32_t n,
                                  uint32_t* block_sums) {
#ifdef ZUP_HAVE_SSSE3_TOTALS
    static const bool ssse3 = cpu_has_ssse3();
    if (ssse3) return totals_ssse3(mask, table, n, block_sums);
#endif
    return totals_scalar(mask, table, n, {});
}

PpmMaskedTotals ppm_masked_totals_portable(const uint8_t* mask, const uint8_t* table, uint32_t n) {
    return totals_scalar(mask, table, n, {});
}

}  // namespace zup
