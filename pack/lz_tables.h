// The fixed slot tables of version-29 LZ streams, as the encoder needs them: lengths and
// distances are sent as a slot symbol plus extra bits.
#pragma once
#include <cstdint>

namespace zup {

constexpr uint32_t kLzWindowSize = 0x400000;
constexpr int kMainSymbols = 299;
constexpr int kDistSymbols = 60;
constexpr int kLowDistSymbols = 17;
constexpr int kRepLenSymbols = 28;
constexpr int kBitLenSymbols = 20;
constexpr int kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;

constexpr int kSymEndOfBlock = 256;
constexpr int kSymFilter = 257;
constexpr int kSymRepeatLast = 258;
constexpr int kSymRepeatMatch = 259;  // 259..262: old_dist[0..3]
constexpr int kSymShortMatch = 263;   // 263..270
constexpr int kSymNewMatch = 271;     // 271..298
constexpr int kLowDistRepeat = 16;    // low_dist_table symbol: reuse the previous low bits

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16, 20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistSlots {
    uint32_t base[kDistSymbols];
    uint8_t bits[kDistSymbols];
    constexpr DistSlots() : base(), bits() {
        constexpr uint8_t counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t total = 0;
        int slot = 0;
        for (int b = 0; b < 19; ++b) {
            for (int k = 0; k < counts[b]; ++k) {
                base[slot] = total;
                bits[slot] = uint8_t(b);
                total += 1u << b;
                ++slot;
            }
        }
    }
};
inline constexpr DistSlots kDistSlots{};

// Slot of a length value 0..255 (for both new-match and repeat-match lengths).
inline int length_slot(uint32_t v) {
    int slot = 27;
    while (kLengthBase[slot] > v) --slot;
    return slot;
}

// Slot of a distance value (distance - 1), 0..0x3FFFFF.
inline int dist_slot(uint32_t v) {
    int lo = 0, hi = kDistSymbols - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (kDistSlots.base[mid] <= v)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Extra length a new match carries for its distance.
inline uint32_t long_distance_bonus(uint32_t distance) {
    return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

}  // namespace zup
