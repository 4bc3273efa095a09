#include "codec/lz/lz_filter_choice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zup {

namespace lz_pack {

namespace {

constexpr uint32_t kX86Block = 0x3A000;
constexpr uint32_t kDeltaBlock = 0x1D000;

double order0_entropy(const uint8_t* p, size_t n) {
    uint32_t freq[256] = {};
    for (size_t i = 0; i < n; ++i) freq[p[i]]++;
    double bits = 0;
    for (uint32_t f : freq)
        if (f) bits -= double(f) * std::log2(double(f) / double(n));
    return bits / double(n);
}

FilterKind detect_x86(const uint8_t* p, size_t n) {
    if (n < 4096) return FilterKind::kNone;
    size_t e8 = 0, e8_good = 0, e9 = 0, e9_good = 0;
    for (size_t i = 0; i + 5 <= n; ++i) {
        if (p[i] != 0xE8 && p[i] != 0xE9) continue;
        const int32_t v = int32_t(uint32_t(p[i + 1]) | uint32_t(p[i + 2]) << 8 |
                                  uint32_t(p[i + 3]) << 16 | uint32_t(p[i + 4]) << 24);
        // Near call and jump targets stay within a few MiB of the instruction.
        const bool good = v > -0x400000 && v < 0x400000 && v != 0;
        if (p[i] == 0xE8) {
            ++e8;
            e8_good += good;
        } else {
            ++e9;
            e9_good += good;
        }
    }
    if (e8_good < 32 || e8_good * 1500 < n || e8_good * 2 < e8) return FilterKind::kNone;
    return e9_good * 3 > e9 * 2 && e9_good * 4 > e8_good ? FilterKind::kX86Jumps
                                                         : FilterKind::kX86;
}

uint32_t detect_delta(const uint8_t* p, size_t n, LzPacker& trial) {
    if (n < 4096) return 0;
    // The order-0 entropy names the most promising channel count; a trial packing of a
    // sample decides, since LZ alone already handles runs and repeated records well.
    const size_t sample = std::min<size_t>(n, 0x10000);
    const double raw = order0_entropy(p, sample);
    static const uint32_t kChannels[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    std::vector<uint8_t> tmp(sample);
    double best = raw - 0.3;
    uint32_t best_ch = 0;
    for (uint32_t ch : kChannels) {
        delta_encode(p, uint32_t(sample), ch, tmp.data());
        const double e = order0_entropy(tmp.data(), sample);
        if (e < best) {
            best = e;
            best_ch = ch;
        }
    }
    if (best_ch == 0) return 0;
    delta_encode(p, uint32_t(sample), best_ch, tmp.data());
    const size_t plain = trial.pack_file(p, sample, 1, false, false).size();
    const size_t filtered = trial.pack_file(tmp.data(), sample, 1, false, false).size();
    return filtered * 20 < plain * 19 ? best_ch : 0;
}

}  // namespace

FilterPlan choose_filters(const uint8_t* data, size_t size, uint64_t part_offset, bool use_filters,
                          std::unique_ptr<LzPacker>& trial, uint8_t* work, LzPackStats& stats) {
    FilterPlan plan;
    if (use_filters) {
        plan.kind = detect_x86(data, size);
        if (plan.kind == FilterKind::kNone) {
            if (!trial) trial = std::make_unique<LzPacker>();
            if ((plan.channels = detect_delta(data, size, *trial)) != 0) plan.kind = FilterKind::kDelta;
        }
    }
    if (plan.kind == FilterKind::kX86 || plan.kind == FilterKind::kX86Jumps) {
        for (uint64_t s = 0; s < size; s += kX86Block) {
            const uint32_t len = uint32_t(std::min<uint64_t>(kX86Block, size - s));
            if (len < 16 || part_offset + s + len > 0x7F000000u) break;
            if (!x86_encode(data + s, len, uint32_t(part_offset + s),
                            plan.kind == FilterKind::kX86Jumps, work + s)) {
                std::memcpy(work + s, data + s, len);
                continue;
            }
            plan.blocks.push_back({s, len});
        }
        stats.x86_blocks += uint32_t(plan.blocks.size());
    } else if (plan.kind == FilterKind::kDelta) {
        for (uint64_t s = 0; s < size; s += kDeltaBlock) {
            const uint32_t len = uint32_t(std::min<uint64_t>(kDeltaBlock, size - s));
            if (len < 256 || len < plan.channels) break;
            delta_encode(data + s, len, plan.channels, work + s);
            plan.blocks.push_back({s, len});
        }
        stats.delta_blocks += uint32_t(plan.blocks.size());
        stats.delta_channels = plan.channels;
    }
    return plan;
}

}  // namespace lz_pack

}  // namespace zup
