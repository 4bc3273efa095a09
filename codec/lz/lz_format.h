// The fixed parts of version-29 LZ streams, shared by the decoder and the encoder: the main
// alphabet, the table sizes of a block and the length and distance slots.
#pragma once
#include <array>
#include <cstdint>

namespace zup::lz29 {

inline constexpr uint32_t kWindowSize = 0x400000;

// Main alphabet: 0..255 literals, then these.
inline constexpr uint32_t kSymEndOfBlock = 256;
inline constexpr uint32_t kSymFilter = 257;
inline constexpr uint32_t kSymRepeatLast = 258;
inline constexpr uint32_t kSymRepeatDist = 259;  // 259..262: old_dist[0..3]
inline constexpr uint32_t kSymShortMatch = 263;  // 263..270: length 2, short distance
inline constexpr uint32_t kSymNewMatch = 271;    // 271..298: length slot, then a distance

// Table sizes of a block, in the order their code lengths are sent.
inline constexpr uint32_t kMainSymbols = 299;
inline constexpr uint32_t kDistSymbols = 60;
inline constexpr uint32_t kLowDistSymbols = 17;
inline constexpr uint32_t kRepLenSymbols = 28;
inline constexpr uint32_t kBitLenSymbols = 20;
inline constexpr uint32_t kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;
// Low-distance symbol: reuse the previous low bits.
inline constexpr uint32_t kLowDistRepeat = 16;

// Length slots of new and repeated matches.
inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16, 20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Short matches (symbols 263..270).
inline constexpr uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: DistBitCounts[b] slots with b extra bits each, bases running on from 0.
struct DistTables {
    std::array<uint32_t, kDistSymbols> base{};
    std::array<uint8_t, kDistSymbols> bits{};
};
constexpr DistTables make_dist_tables() {
    constexpr uint8_t kDistBitCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    DistTables t;
    uint32_t slot = 0, base = 0;
    for (uint32_t b = 0; b < 19; ++b) {
        for (uint32_t k = 0; k < kDistBitCounts[b]; ++k, ++slot) {
            t.base[slot] = base;
            t.bits[slot] = uint8_t(b);
            base += 1u << b;
        }
    }
    return t;
}
inline constexpr DistTables kDist = make_dist_tables();
static_assert(kDist.base[kDistSymbols - 1] + (1u << kDist.bits[kDistSymbols - 1]) == kWindowSize);

}  // namespace zup::lz29
