// The scan of a context after an escape: which states it covers, their running sums and the
// search for the coded state, checked against a plain walk over the table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/ppm/ppm_model.h"

namespace zup {
namespace {

constexpr uint32_t kS = PpmModel::kStateSize;

// Walks the table of ctx the plain way: the first d unmasked states in table order.
struct Reference {
    uint32_t stop = 0;  // states up to and including the d-th unmasked one; 0 when fewer
    uint32_t total = 0;
    std::vector<uint32_t> unmasked;  // indexes
};

Reference reference_scan(const PpmModel& m, uint32_t ctx, uint32_t d) {
    Reference r;
    const uint32_t table = m.stats(ctx);
    for (uint32_t i = 0; i < m.num_stats(ctx) && r.unmasked.size() < d; ++i) {
        const uint32_t s = table + i * kS;
        if (m.char_mask[m.symbol(s)] == PpmModel::kMasked) continue;
        r.unmasked.push_back(i);
        r.total += m.freq(s);
        r.stop = i + 1;
    }
    if (r.unmasked.size() < d) r.stop = 0;
    return r;
}

TEST(PpmMaskedScan, StopsAtTheDthUnmaskedStateAndFindsEveryCount) {
    PpmModel m;
    m.arena.start_arena(1);
    m.start_model(4);
    const uint32_t root = m.min_context;
    ASSERT_EQ(m.num_stats(root), 256u);
    const uint32_t table = m.stats(root);
    for (uint32_t i = 0; i < 256; ++i) m.set_freq(table + i * kS, 1 + (i * 37) % 90);

    // Masked symbols at the front, inside and at the end of the table.
    const struct {
        std::vector<uint8_t> masked;
        uint32_t d;
    } cases[] = {
        {{}, 256},                 // nothing masked: the whole table
        {{0, 5, 255}, 253},        // the usual case: d is every unmasked state
        {{0, 5, 255}, 10},         // fewer than the unmasked states: ends at the 10th
        {{0, 5, 255}, 254},        // more than there are: no scan
        {{7, 8, 9, 200, 254}, 1},  // a single state
        {{1, 2, 3, 4, 250, 251, 252, 253, 254, 255}, 246},  // a masked tail
    };
    for (const auto& c : cases) {
        std::memset(m.char_mask, PpmModel::kOpen, sizeof m.char_mask);
        for (uint8_t sym : c.masked) m.char_mask[sym] = PpmModel::kMasked;
        const Reference ref = reference_scan(m, root, c.d);
        uint32_t cum[256];
        const uint32_t scanned = m.masked_scan(root, c.d, cum);
        SCOPED_TRACE(testing::Message() << "d=" << c.d << " masked=" << c.masked.size());
        if (ref.stop == 0) {
            EXPECT_EQ(scanned, 0u);
            continue;
        }
        // It may also cover masked states after the d-th unmasked one; masking those again at
        // an escape changes nothing.
        ASSERT_GE(scanned, ref.stop);
        for (uint32_t i = ref.stop; i < scanned; ++i)
            EXPECT_EQ(m.char_mask[m.symbol(table + i * kS)], PpmModel::kMasked) << i;
        EXPECT_EQ(cum[scanned - 1], ref.total);
        // Every count below the total belongs to the unmasked state whose share covers it.
        uint32_t low = 0;
        for (uint32_t index : ref.unmasked) {
            const uint32_t high = low + m.freq(table + index * kS);
            for (uint32_t count = low; count < high; ++count)
                ASSERT_EQ(PpmModel::find_cum(cum, scanned, count), index) << count;
            EXPECT_EQ(cum[index], high);
            low = high;
        }
    }
}

// Each SIMD way of the totals against the plain loop, over table lengths around the 16- and
// 32-state blocks and masks from empty to full; the block sums must be the running sums after
// each whole block.
TEST(PpmMaskedTotals, AgreeWithThePlainSumsAndLeaveRunningSumsPerBlock) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    auto plain = [](const uint8_t* mask, const uint8_t* table, uint32_t n) {
        uint32_t unused[16];
        return ppm_masked_totals_on(PpmScanPath::kPortable, mask, table, n, unused);
    };
    std::vector<uint8_t> table(256 * kS);
    for (PpmScanPath path : {PpmScanPath::kSsse3, PpmScanPath::kAvx2}) {
        if (!ppm_scan_path_available(path)) continue;
        for (uint32_t n : {1u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 100u, 255u, 256u}) {
            for (uint32_t masked_share : {0u, 1u, 4u, 8u}) {  // of 8 symbols
                for (uint8_t& b : table) b = uint8_t(next());
                uint8_t mask[256];
                for (int sym = 0; sym < 256; ++sym)
                    mask[sym] = next() % 8 < masked_share ? PpmModel::kMasked : PpmModel::kOpen;
                uint32_t block_sums[16];
                const PpmMaskedTotals fast = ppm_masked_totals_on(path, mask, table.data(), n, block_sums);
                const PpmMaskedTotals expected = plain(mask, table.data(), n);
                SCOPED_TRACE(testing::Message() << "path " << int(path) << " n=" << n << " masked="
                                                << masked_share << "/8");
                EXPECT_EQ(fast.sum, expected.sum);
                EXPECT_EQ(fast.unmasked, expected.unmasked);
                EXPECT_EQ(fast.blocks, n / kPpmTotalsBlock);
                for (uint32_t b = 0; b < fast.blocks; ++b)
                    EXPECT_EQ(block_sums[b], plain(mask, table.data(), (b + 1) * kPpmTotalsBlock).sum) << b;
            }
        }
    }
}

// Each SIMD way of the symbol search finds the first state with the symbol wherever it stands
// (in the front states, in whole blocks, in the tail) and reports n when it is missing.
TEST(PpmFindSymbol, FindsTheFirstStateWithTheSymbolOrReportsItMissing) {
    std::vector<uint8_t> table(256 * kS);
    for (PpmScanPath path : {PpmScanPath::kPortable, PpmScanPath::kSsse3, PpmScanPath::kAvx2}) {
        if (!ppm_scan_path_available(path)) continue;
        for (uint32_t n : {1u, 7u, 8u, 9u, 23u, 24u, 25u, 40u, 41u, 100u, 256u}) {
            // Symbols 0 .. n-1 in order, so that only one state holds each; the other bytes of a
            // state repeat the sought symbol to catch a search that reads the wrong bytes.
            for (uint32_t i = 0; i < 256; ++i) {
                table[i * kS] = uint8_t(i < n ? i : 255);
                for (uint32_t k = 1; k < kS; ++k) table[i * kS + k] = uint8_t(i + 1);
            }
            SCOPED_TRACE(testing::Message() << "path " << int(path) << " n=" << n);
            for (uint32_t at = 0; at < n; ++at)
                ASSERT_EQ(ppm_find_symbol_on(path, table.data(), n, uint8_t(at)), at);
            if (n < 255) {
                EXPECT_EQ(ppm_find_symbol_on(path, table.data(), n, 254), n);
            }
            // A duplicate later on does not hide the first one.
            if (n > 20) {
                table[(n - 1) * kS] = 3;
                EXPECT_EQ(ppm_find_symbol_on(path, table.data(), n, 3), 3u);
            }
        }
    }
}

}  // namespace
}  // namespace zup
