// The fixed slot tables of version-29 LZ streams, as the encoder needs them: lengths and
// distances are sent as a slot symbol plus extra bits.
#pragma once
#include <cstdint>

#include "codec/lz/lz_format.h"

namespace zup {

constexpr uint32_t kLzWindowSize = lz29::kWindowSize;
constexpr int kMainSymbols = lz29::kMainSymbols;
constexpr int kDistSymbols = lz29::kDistSymbols;
constexpr int kLowDistSymbols = lz29::kLowDistSymbols;
constexpr int kRepLenSymbols = lz29::kRepLenSymbols;
constexpr int kBitLenSymbols = lz29::kBitLenSymbols;
constexpr int kTableLengths = lz29::kTableLengths;

constexpr int kSymEndOfBlock = lz29::kSymEndOfBlock;
constexpr int kSymFilter = lz29::kSymFilter;
constexpr int kSymRepeatLast = lz29::kSymRepeatLast;
constexpr int kSymRepeatMatch = lz29::kSymRepeatDist;  // 259..262: old_dist[0..3]
constexpr int kSymShortMatch = lz29::kSymShortMatch;   // 263..270
constexpr int kSymNewMatch = lz29::kSymNewMatch;       // 271..298
constexpr int kLowDistRepeat = lz29::kLowDistRepeat;   // low_dist_table symbol: reuse the previous low bits

using lz29::kLengthBase;
using lz29::kLengthBits;
using lz29::kShortDistBase;
using lz29::kShortDistBits;

inline constexpr const lz29::DistTables& kDistSlots = lz29::kDist;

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
