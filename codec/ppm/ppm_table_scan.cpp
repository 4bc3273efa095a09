// Scans over the state tables of the PPM model: the frequency sum of the unmasked states (the
// hot loop of an escape, over the long tables of the shortest contexts) and the search for a
// symbol (the model update's lookup in the shorter context). SSSE3 handles sixteen 6-byte
// states at once, AVX2 thirty-two.
#include "codec/ppm/ppm_model.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "base/cpu_features.h"
#define ZUP_HAVE_SSSE3_SCANS 1
// GCC does not realign the stack for 32-byte spills on Windows targets (its bug 54412), so
// the AVX2 form is left to the other systems.
#ifndef _WIN32
#define ZUP_HAVE_AVX2_SCANS 1
#endif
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

uint32_t find_scalar(const uint8_t* table, uint32_t n, uint8_t symbol) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, table += 4 * kS) {
        if (table[0] == symbol) return i;
        if (table[kS] == symbol) return i + 1;
        if (table[2 * kS] == symbol) return i + 2;
        if (table[3 * kS] == symbol) return i + 3;
    }
    for (; i < n; ++i, table += kS)
        if (table[0] == symbol) return i;
    return n;
}

#ifdef ZUP_HAVE_SSSE3_SCANS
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
// The same controls twice over, for the two halves of an AVX2 register.
struct WideControls {
    alignas(32) uint8_t v[6][32];
};
constexpr WideControls wide_controls(const ChunkControls& c) {
    WideControls w{};
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 32; ++i) w.v[k][i] = c.v[k][i & 15];
    return w;
}
constexpr WideControls kWideSymbolControls = wide_controls(kSymbolControls);
constexpr WideControls kWideFreqControls = wide_controls(kFreqControls);

bool cpu_has_ssse3() { return cpu_features().ssse3; }
#ifdef ZUP_HAVE_AVX2_SCANS
bool cpu_has_avx2() { return cpu_features().avx2; }
#endif

// The masked symbols as a bit set: bit s & 7 of byte s >> 3 (kMasked is 0).
__attribute__((target("ssse3"))) inline void mask_bits(const uint8_t* mask, uint8_t bits[32]) {
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 16; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16 * j));
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
        bits[2 * j] = uint8_t(m);
        bits[2 * j + 1] = uint8_t(m >> 8);
    }
}

__attribute__((target("ssse3"))) inline __m128i control(const ChunkControls& c, int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(c.v[k]));
}

// Sixteen states from table on: their unmasked frequency sum, and their unmasked count added
// to counts (two 64-bit lanes).
__attribute__((target("ssse3"))) inline uint32_t block_ssse3(const uint8_t* table, __m128i bits_lo,
                                                              __m128i bits_hi, __m128i& counts) {
    const __m128i zero = _mm_setzero_si128();
    __m128i symbols = zero;
    __m128i freqs = zero;
    for (int k = 0; k < 6; ++k) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
        symbols = _mm_or_si128(symbols, _mm_shuffle_epi8(chunk, control(kSymbolControls, k)));
        freqs = _mm_or_si128(freqs, _mm_shuffle_epi8(chunk, control(kFreqControls, k)));
    }
    // Byte symbol >> 3 of the bit set (a 32-entry lookup from two 16-entry ones), then its
    // bit symbol & 7.
    const __m128i row = _mm_and_si128(_mm_srli_epi16(symbols, 3), _mm_set1_epi8(0x1F));
    const __m128i high_half = _mm_cmpgt_epi8(row, _mm_set1_epi8(15));
    const __m128i row_bits = _mm_or_si128(_mm_and_si128(high_half, _mm_shuffle_epi8(bits_hi, row)),
                                          _mm_andnot_si128(high_half, _mm_shuffle_epi8(bits_lo, row)));
    const __m128i bit_of = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i bit = _mm_shuffle_epi8(bit_of, _mm_and_si128(symbols, _mm_set1_epi8(7)));
    const __m128i keep = _mm_cmpeq_epi8(_mm_and_si128(row_bits, bit), zero);
    counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(keep, _mm_set1_epi8(1)), zero));
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(freqs, keep), zero);
    return uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

__attribute__((target("ssse3"))) uint32_t lanes_sum(__m128i v) {
    return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
}

__attribute__((target("ssse3"))) PpmMaskedTotals totals_ssse3(const uint8_t* mask,
                                                                const uint8_t* table, uint32_t n,
                                                                uint32_t* block_sums) {
    if (n < 16) return totals_scalar(mask, table, n, {});
    alignas(16) uint8_t bits[32];
    mask_bits(mask, bits);
    const __m128i bits_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(bits));
    const __m128i bits_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(bits + 16));
    PpmMaskedTotals t;
    __m128i counts = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16, table += 16 * kS) {
        t.sum += block_ssse3(table, bits_lo, bits_hi, counts);
        block_sums[t.blocks++] = t.sum;
    }
    t.unmasked = lanes_sum(counts);
    return totals_scalar(mask, table, n - i, t);
}

// The symbols of sixteen states from table on, one per byte.
__attribute__((target("ssse3"))) inline __m128i block_symbols(const uint8_t* table) {
    __m128i symbols = _mm_setzero_si128();
    for (int k = 0; k < 6; ++k) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
        symbols = _mm_or_si128(symbols, _mm_shuffle_epi8(chunk, control(kSymbolControls, k)));
    }
    return symbols;
}

// Frequent symbols stand near the front of a table: the first states are looked at one by one.
constexpr uint32_t kFindFront = 8;

// The front states one by one; n when the symbol is not among them.
uint32_t find_front(const uint8_t* table, uint32_t n, uint8_t symbol) {
    const uint32_t front = std::min(n, kFindFront);
    const uint32_t at = find_scalar(table, front, symbol);
    return at < front ? at : n;
}

// The search from table on, sixteen states at a time.
__attribute__((target("ssse3"))) uint32_t find_blocks_ssse3(const uint8_t* table, uint32_t n,
                                                             uint8_t symbol) {
    const __m128i want = _mm_set1_epi8(char(symbol));
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16, table += 16 * kS) {
        const uint32_t hits = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block_symbols(table), want)));
        if (hits != 0) return i + uint32_t(__builtin_ctz(hits));
    }
    return i + find_scalar(table, n - i, symbol);
}

__attribute__((target("ssse3"))) uint32_t find_ssse3(const uint8_t* table, uint32_t n,
                                                      uint8_t symbol) {
    const uint32_t at = find_front(table, n, symbol);
    if (at < n || n <= kFindFront) return at;
    return kFindFront + find_blocks_ssse3(table + kFindFront * kS, n - kFindFront, symbol);
}

#ifdef ZUP_HAVE_AVX2_SCANS
// Chunk k of the block at table in the low half and of the block after it in the high half.
__attribute__((target("avx2"))) inline __m256i wide_chunk(const uint8_t* table, int k) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(table + 16 * kS + 16 * k),
                               reinterpret_cast<const __m128i*>(table + 16 * k));
}

__attribute__((target("avx2"))) inline __m256i wide_control(const WideControls& c, int k) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.v[k]));
}

// The same with two blocks side by side in the two 128-bit halves (AVX2 shuffles bytes only
// within a half, so each half holds one block's chunks).
__attribute__((target("avx2"))) PpmMaskedTotals totals_avx2(const uint8_t* mask,
                                                              const uint8_t* table, uint32_t n,
                                                              uint32_t* block_sums) {
    // The set of masked symbols costs more than a short table's plain scan.
    if (n < 16) return totals_scalar(mask, table, n, {});
    alignas(16) uint8_t bits[32];
    for (int j = 0; j < 8; ++j) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + 32 * j));
        const uint32_t m = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
        std::memcpy(bits + 4 * j, &m, 4);
    }
    const __m128i bits_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(bits));
    const __m128i bits_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(bits + 16));
    const __m256i bits_lo2 = _mm256_broadcastsi128_si256(bits_lo);
    const __m256i bits_hi2 = _mm256_broadcastsi128_si256(bits_hi);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bit_of = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
    PpmMaskedTotals t;
    __m256i counts2 = zero;
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32, table += 32 * kS) {
        __m256i symbols = zero;
        __m256i freqs = zero;
        for (int k = 0; k < 6; ++k) {
            const __m256i chunk = wide_chunk(table, k);
            symbols = _mm256_or_si256(symbols, _mm256_shuffle_epi8(chunk, wide_control(kWideSymbolControls, k)));
            freqs = _mm256_or_si256(freqs, _mm256_shuffle_epi8(chunk, wide_control(kWideFreqControls, k)));
        }
        const __m256i row = _mm256_and_si256(_mm256_srli_epi16(symbols, 3), _mm256_set1_epi8(0x1F));
        const __m256i high_half = _mm256_cmpgt_epi8(row, _mm256_set1_epi8(15));
        const __m256i row_bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(bits_lo2, row),
                                                    _mm256_shuffle_epi8(bits_hi2, row), high_half);
        const __m256i bit = _mm256_shuffle_epi8(bit_of, _mm256_and_si256(symbols, _mm256_set1_epi8(7)));
        const __m256i keep = _mm256_cmpeq_epi8(_mm256_and_si256(row_bits, bit), zero);
        counts2 = _mm256_add_epi64(counts2, _mm256_sad_epu8(_mm256_and_si256(keep, _mm256_set1_epi8(1)), zero));
        const __m256i sums = _mm256_sad_epu8(_mm256_and_si256(freqs, keep), zero);
        t.sum += lanes_sum(_mm256_castsi256_si128(sums));
        block_sums[t.blocks++] = t.sum;
        t.sum += lanes_sum(_mm256_extracti128_si256(sums, 1));
        block_sums[t.blocks++] = t.sum;
    }
    __m128i counts = _mm_add_epi64(_mm256_castsi256_si128(counts2), _mm256_extracti128_si256(counts2, 1));
    if (i + 16 <= n) {
        t.sum += block_ssse3(table, bits_lo, bits_hi, counts);
        block_sums[t.blocks++] = t.sum;
        i += 16;
        table += 16 * kS;
    }
    t.unmasked = lanes_sum(counts);
    return totals_scalar(mask, table, n - i, t);
}

__attribute__((target("avx2"))) uint32_t find_avx2(const uint8_t* table, uint32_t n,
                                                    uint8_t symbol) {
    const uint32_t at = find_front(table, n, symbol);
    if (at < n || n <= kFindFront) return at;
    const __m256i want = _mm256_set1_epi8(char(symbol));
    uint32_t i = kFindFront;
    table += kFindFront * kS;
    for (; i + 32 <= n; i += 32, table += 32 * kS) {
        __m256i symbols = _mm256_setzero_si256();
        for (int k = 0; k < 6; ++k)
            symbols = _mm256_or_si256(symbols, _mm256_shuffle_epi8(wide_chunk(table, k),
                                                                   wide_control(kWideSymbolControls, k)));
        const uint32_t hits = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(symbols, want)));
        if (hits != 0) return i + uint32_t(__builtin_ctz(hits));
    }
    return i + find_blocks_ssse3(table, n - i, symbol);
}
#endif
#endif

PpmMaskedTotals totals_portable(const uint8_t* mask, const uint8_t* table, uint32_t n, uint32_t*) {
    return totals_scalar(mask, table, n, {});
}

}  // namespace

PpmTotalsFunction ppm_masked_totals_function() {
#ifdef ZUP_HAVE_AVX2_SCANS
    if (cpu_has_avx2()) return totals_avx2;
#endif
#ifdef ZUP_HAVE_SSSE3_SCANS
    if (cpu_has_ssse3()) return totals_ssse3;
#endif
    return totals_portable;
}

PpmFindFunction ppm_find_symbol_function() {
#ifdef ZUP_HAVE_AVX2_SCANS
    if (cpu_has_avx2()) return find_avx2;
#endif
#ifdef ZUP_HAVE_SSSE3_SCANS
    if (cpu_has_ssse3()) return find_ssse3;
#endif
    return find_scalar;
}

uint32_t ppm_find_symbol_on(PpmScanPath path, const uint8_t* table, uint32_t n, uint8_t symbol) {
#ifdef ZUP_HAVE_AVX2_SCANS
    if (path == PpmScanPath::kAvx2) return find_avx2(table, n, symbol);
#endif
#ifdef ZUP_HAVE_SSSE3_SCANS
    if (path == PpmScanPath::kSsse3) return find_ssse3(table, n, symbol);
#endif
    (void)path;
    return find_scalar(table, n, symbol);
}

bool ppm_scan_path_available(PpmScanPath path) {
    switch (path) {
        case PpmScanPath::kPortable:
            return true;
#ifdef ZUP_HAVE_SSSE3_SCANS
        case PpmScanPath::kSsse3:
            return cpu_has_ssse3();
#endif
#ifdef ZUP_HAVE_AVX2_SCANS
        case PpmScanPath::kAvx2:
            return cpu_has_avx2();
#endif
        default:
            return false;
    }
}

PpmMaskedTotals ppm_masked_totals_on(PpmScanPath path, const uint8_t* mask, const uint8_t* table,
                                     uint32_t n, uint32_t* block_sums) {
#ifdef ZUP_HAVE_AVX2_SCANS
    if (path == PpmScanPath::kAvx2) return totals_avx2(mask, table, n, block_sums);
#endif
#ifdef ZUP_HAVE_SSSE3_SCANS
    if (path == PpmScanPath::kSsse3) return totals_ssse3(mask, table, n, block_sums);
#endif
    (void)path;
    (void)block_sums;
    return totals_scalar(mask, table, n, {});
}

}  // namespace zup
