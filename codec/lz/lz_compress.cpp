#include "codec/lz/lz_compress.h"

#include <algorithm>

#include "codec/lz/lz_pack_impl.h"

namespace zup {

using namespace lz_pack;

namespace {

// Level 4 parses by price too, once per range and with a shallower tree: on the six-file
// corpus 20.77 MB in 19.6 s against 21.96 MB in 13.0 s lazily (level 5: 20.53 MB, 29.4 s).
constexpr LevelParams kLevels[6] = {
    {0, 0, 0, 0, 0, false, false, false},       {4, 0, 24, 8, 6, false, false, false},
    {16, 1, 64, 16, 32, false, false, false},   {48, 1, 128, 32, 1000, false, false, false},
    {16, 1, 260, 0, 1000, true, true, false},   {48, 2, 260, 0, 1000, true, true, true},
};

}  // namespace

LzPacker::LzPacker() : impl_(new Impl) { impl_->head2.assign(65536, 0); }

LzPacker::~LzPacker() = default;

void LzPacker::Impl::reset() {
    // A short stream touched few entries: clearing those alone keeps many small files fast.
    // (Chain links in prev need no clearing: a walk reaches only positions that were taken
    // in since the roots were cleared, and taking a position in writes its link.)
    const size_t n = hist_base == 0 ? hist.size() : SIZE_MAX;
    // (prefix: the bytes an index reads.)
    auto clear = [&](std::vector<uint32_t>& table, size_t prefix, auto index) {
        if (n < table.size() / 8) {
            for (size_t i = 0; i + prefix <= n; ++i) table[index(&hist[i])] = 0;
        } else {
            std::fill(table.begin(), table.end(), 0);
        }
    };
    clear(tree_head, 3, [](const uint8_t* p) { return hash3(p, kTreeHashBits); });
    if (hash_bits != kHashBits && !head.empty()) {
        hash_bits = kHashBits;
        head.assign(size_t(1) << kHashBits, 0);
        head.shrink_to_fit();
    }
    clear(head, 4, [bits = hash_bits](const uint8_t* p) { return hash4(p, bits); });
    clear(head2, 2, [](const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; });
    hist.clear();
    hist_base = 0;
    for (TreeMatches& t : tree_found) t.position = ~uint64_t(0);
    for (int& n : filter_number) n = -1;
    prices.reset();
}

// --- Packing a file -------------------------------------------------------------------------------

std::vector<uint8_t> LzPacker::pack_file(const uint8_t* data, size_t size, int level, bool solid,
                                         bool use_filters) {
    return pack_part(data, size, level, solid, true, true, use_filters);
}

std::vector<uint8_t> LzPacker::pack_part(const uint8_t* data, size_t size, int level, bool solid,
                                         bool first, bool last, bool use_filters) {
    Impl& m = *impl_;
    level = std::clamp(level, kLzLevelFastest, kLzLevelBest);
    const LevelParams& lp = kLevels[level];
    if (first) {
        stats_ = {};
        if (!solid) m.reset();
        enc_.begin_file(solid);
        m.file_offset = 0;
    }
    const uint64_t part_offset = m.file_offset;
    m.file_offset += size;

    std::vector<uint8_t> work(data, data + size);
    const FilterPlan plan =
        choose_filters(data, size, part_offset, use_filters, m.trial, work.data(), stats_);

    const uint64_t file_base = enc_.position();
    m.append_window(work);
    Impl::Finder finder(m, lp, file_base, size);
    FilterRecords records(plan, file_base, m.filter_number, enc_);
    if (lp.optimal)
        m.parse_optimal(finder, records, enc_, file_base, file_base + size);
    else
        m.parse_lazy(finder, records, enc_, file_base, file_base + size);
    return last ? enc_.end_file(!keep_tables_) : enc_.take_finished();
}

std::vector<uint8_t> lz_compress(const uint8_t* data, size_t size, int level) {
    LzPacker packer;
    return packer.pack_file(data, size, level, false);
}

}  // namespace zup
