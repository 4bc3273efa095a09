#include "codec/lz/lz_filter_choice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/filters/x64_fields.h"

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

// Whether the x86-64 filter beats the call filter on a block of x86 code. Both translate the
// calls; the x86-64 filter also makes RIP-relative displacements absolute, which pays where
// several places refer to one target (its fields then repeat) and costs where the
// displacements were alike already: object files, whose fields wait for relocation, hold
// zeros. So count, over those fields, how often a value repeats a recent one, before and after.
bool x64_pays(const uint8_t* p, uint32_t size, uint32_t offset) {
    constexpr uint32_t kSlots = 4096;
    std::vector<uint32_t> seen_raw(kSlots, 0xFFFFFFFFu), seen_abs(kSlots, 0xFFFFFFFFu);
    auto slot = [](uint32_t v) { return (v * 0x9E3779B1u) >> 20; };
    uint32_t fields = 0, raw_repeats = 0, abs_repeats = 0;
    uint32_t pos = 0;
    while (const uint32_t field = x64_next_field(p, size, pos)) {
        pos = field + 4;
        if (p[field - 1] == 0xE8) continue;  // a call: both filters translate it
        const uint32_t raw = uint32_t(p[field]) | uint32_t(p[field + 1]) << 8 |
                             uint32_t(p[field + 2]) << 16 | uint32_t(p[field + 3]) << 24;
        const uint32_t abs = raw + field + offset;
        ++fields;
        uint32_t& r = seen_raw[slot(raw)];
        raw_repeats += r == raw;
        r = raw;
        uint32_t& a = seen_abs[slot(abs)];
        abs_repeats += a == abs;
        a = abs;
    }
    return fields >= 64 && abs_repeats > raw_repeats + fields / 32;
}

}  // namespace

FilterPlan choose_filters(const uint8_t* data, size_t size, uint64_t part_offset, bool use_filters,
                          std::unique_ptr<LzPacker>& trial, uint8_t* work, LzPackStats& stats) {
    FilterPlan plan;
    // The x86 blocks of the piece, and which of them the x86-64 filter suits.
    std::vector<bool> x64;
    auto block_length = [&](uint64_t s) -> uint32_t {
        const uint32_t len = uint32_t(std::min<uint64_t>(kX86Block, size - s));
        return len < 16 || part_offset + s + len > 0x7F000000u ? 0 : len;
    };
    auto weigh_x64 = [&]() {
        bool any = false;
        for (uint64_t s = 0; s < size; s += kX86Block) {
            const uint32_t len = block_length(s);
            if (len == 0) break;
            const bool pays = x64_pays(data + s, len, uint32_t(part_offset + s));
            x64.push_back(pays);
            any |= pays;
        }
        return any;
    };
    if (use_filters) {
        plan.kind = detect_x86(data, size);
        // Code with few calls (vector code, call stubs) can still have many RIP-relative fields.
        if (plan.kind != FilterKind::kNone)
            weigh_x64();
        else if (weigh_x64())
            plan.kind = FilterKind::kX64;
        if (plan.kind == FilterKind::kNone) {
            if (!trial) trial = std::make_unique<LzPacker>();
            if ((plan.channels = detect_delta(data, size, *trial)) != 0) plan.kind = FilterKind::kDelta;
        }
    }
    if (plan.kind == FilterKind::kX86 || plan.kind == FilterKind::kX86Jumps || plan.kind == FilterKind::kX64) {
        for (size_t i = 0; i < x64.size(); ++i) {
            const uint64_t s = uint64_t(i) * kX86Block;
            const uint32_t len = block_length(s);
            const uint32_t at = uint32_t(part_offset + s);
            // A piece taken for its RIP-relative fields leaves the blocks without them alone.
            const FilterKind kind = x64[i] ? FilterKind::kX64 : plan.kind;
            if (kind == FilterKind::kX64 && !x64[i]) continue;
            const bool done = kind == FilterKind::kX64
                                  ? x64_encode(data + s, len, at, work + s)
                                  : x86_encode(data + s, len, at, kind == FilterKind::kX86Jumps, work + s);
            if (!done) {
                std::memcpy(work + s, data + s, len);
                continue;
            }
            plan.blocks.push_back({s, len, kind});
            stats.x64_blocks += kind == FilterKind::kX64;
        }
        stats.x86_blocks += uint32_t(plan.blocks.size());
    } else if (plan.kind == FilterKind::kDelta) {
        for (uint64_t s = 0; s < size; s += kDeltaBlock) {
            const uint32_t len = uint32_t(std::min<uint64_t>(kDeltaBlock, size - s));
            if (len < 256 || len < plan.channels) break;
            delta_encode(data + s, len, plan.channels, work + s);
            plan.blocks.push_back({s, len, FilterKind::kDelta});
        }
        stats.delta_blocks += uint32_t(plan.blocks.size());
        stats.delta_channels = plan.channels;
    }
    return plan;
}

}  // namespace lz_pack

}  // namespace zup
