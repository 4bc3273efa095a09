// What the priced parse weighs its choices by: the steps it takes, the code lengths it expects
// the block's tables to give their symbols, and the recent distances the decoder holds.
#pragma once
#include <bit>
#include <cstdint>

#include "codec/lz/lz_encoder.h"
#include "codec/lz/lz_tables.h"

namespace zup {

namespace lz_pack {

// dist_slot without its search (the priced parse asks for every match at every position): four
// slots without extra bits, two for each count of 1 .. 15, then 14 of 16 bits and 12 of 18.
inline int fast_dist_slot(uint32_t dv) {
    if (dv < 4) return int(dv);
    if (dv < 0x20000) {
        const int bw = std::bit_width(dv);
        return 2 * bw - 2 + int((dv >> (bw - 2)) & 1);
    }
    if (dv < 0x100000) return 34 + int((dv - 0x20000) >> 16);
    return 48 + int((dv - 0x100000) >> 18);
}

// A chain is a match, a literal and the same distance again (the first recent distance then):
// one step of the parse, since the cheapest way to the literal may hold other distances.
enum OptKind : uint8_t { kOptLiteral, kOptNew, kOptRepeat, kOptShort, kOptRepeatLast, kOptChain };

// One step the parse chose: a token, or the three of a chain.
struct OptStep {
    uint32_t length;        // bytes it codes (1: a literal); of all three in a chain
    uint32_t distance;      // new and short matches, chains
    uint32_t first_length;  // a chain: the length of its first token
    uint8_t kind;           // OptKind
    uint8_t index;          // repeat matches: which recent distance
    uint8_t first_kind;     // a chain: its first token, kOptNew or kOptRepeat
};

inline int short_slot(uint32_t dv) {
    int slot = 7;
    while (kShortDistBase[slot] > dv) --slot;
    return slot;
}

// The table symbols a step's tokens use, added to freq (main, distance, low distance and
// repeat length tables one after the other, as a table set sends them). Returns the number of
// main symbols. literal: the byte of a literal or of a chain's literal.
inline int tally_step(uint32_t* freq, const OptStep& s, uint8_t literal) {
    constexpr int kDistBase = kMainSymbols;
    constexpr int kLowBase = kDistBase + kDistSymbols;
    constexpr int kRepBase = kLowBase + kLowDistSymbols;
    auto new_match = [&](uint32_t length, uint32_t d) {
        const uint32_t dv = d - 1;
        const int ds = fast_dist_slot(dv);
        freq[kSymNewMatch + length_slot(length - 3 - long_distance_bonus(d))]++;
        freq[kDistBase + ds]++;
        if (ds > 9) freq[kLowBase + ((dv - kDistSlots.base[ds]) & 15)]++;
    };
    auto repeat = [&](int k, uint32_t length) {
        freq[kSymRepeatMatch + k]++;
        freq[kRepBase + length_slot(length - 2)]++;
    };
    switch (s.kind) {
        case kOptNew:
            new_match(s.length, s.distance);
            return 1;
        case kOptRepeat:
            repeat(s.index, s.length);
            return 1;
        case kOptShort:
            freq[kSymShortMatch + short_slot(s.distance - 1)]++;
            return 1;
        case kOptRepeatLast:
            freq[kSymRepeatLast]++;
            return 1;
        case kOptChain:
            if (s.first_kind == kOptNew)
                new_match(s.first_length, s.distance);
            else
                repeat(s.index, s.first_length);
            freq[literal]++;
            repeat(0, s.length - s.first_length - 1);
            return 3;
        default:
            freq[literal]++;
            return 1;
    }
}

// The bits a step's tokens carry beside their table symbols.
inline uint32_t extra_bits(const OptStep& s) {
    auto new_match = [](uint32_t length, uint32_t d) {
        const int ds = fast_dist_slot(d - 1);
        const int bits = kDistSlots.bits[ds];
        const uint32_t dist_bits = ds <= 9 ? uint32_t(bits) : bits > 4 ? uint32_t(bits - 4) : 0;
        return kLengthBits[length_slot(length - 3 - long_distance_bonus(d))] + dist_bits;
    };
    auto repeat = [](uint32_t length) { return uint32_t(kLengthBits[length_slot(length - 2)]); };
    switch (s.kind) {
        case kOptNew:
            return new_match(s.length, s.distance);
        case kOptRepeat:
            return repeat(s.length);
        case kOptShort:
            return kShortDistBits[short_slot(s.distance - 1)];
        case kOptChain:
            return (s.first_kind == kOptNew ? new_match(s.first_length, s.distance) : repeat(s.first_length)) +
                   repeat(s.length - s.first_length - 1);
        default:
            return 0;
    }
}

// Code lengths the block's Huffman tables are expected to give each symbol, from the counts of
// the tokens sent lately (halved now and then, so that they follow the data as the block tables
// do), with the extra bits each token carries: the priced parse weighs every choice by them.
class TokenPrices {
public:
    TokenPrices() { reset(); }

    // A new stream. The tables are built when the parse asks for them (prepare): a non-solid
    // stream at a lower level never does, and a tiny file would pay more for them than for its
    // packing.
    void reset();
    void prepare() {
        if (!fresh_) return;
        rebuild(2);
        fresh_ = false;
    }

    uint32_t literal(uint8_t b) const { return len_[b]; }
    // A new match's distance part (slot, extra bits, low bits) and its length part.
    uint32_t distance(uint32_t d) const {
        const uint32_t dv = d - 1;
        const int ds = fast_dist_slot(dv);
        const int bits = kDistSlots.bits[ds];
        uint32_t price = len_[kDistBase + ds];
        if (ds <= 9) return price + uint32_t(bits);
        if (bits > 4) price += uint32_t(bits - 4);
        return price + len_[kLowBase + ((dv - kDistSlots.base[ds]) & 15)];
    }
    uint32_t match_length(uint32_t lv) const { return match_len_[lv]; }  // lv = length - 3 - bonus
    uint32_t repeat(int k, uint32_t length) const { return len_[kSymRepeatMatch + k] + rep_len_[length - 2]; }
    uint32_t repeat_last() const { return len_[kSymRepeatLast]; }
    uint32_t short_match(uint32_t d) const {
        const int slot = short_slot(d - 1);
        return len_[kSymShortMatch + slot] + kShortDistBits[slot];
    }

    void count_step(const OptStep& step, uint8_t literal) {
        for (int n = tally_step(freq_, step, literal); n > 0; --n) tick();
    }

    // Prices by given code lengths (the tables a solid stream's file keeps); a symbol without a
    // code there would bring new tables: priced dear.
    void set_lengths(const uint8_t* lengths);

    // Prices from the counts of one block's tokens, as its own tables will code them.
    void set_block(const uint32_t* freq);

private:
    static constexpr int kDistBase = kMainSymbols;
    static constexpr int kLowBase = kDistBase + kDistSymbols;
    static constexpr int kRepBase = kLowBase + kLowDistSymbols;
    static constexpr uint32_t kHalveAt = 8192;       // tokens: a block of the priced parse
    static constexpr uint32_t kRebuildEvery = 2048;  // tokens

    // Counts of a block's own tokens weigh this much against the one count every symbol gets.
    static constexpr uint32_t kBlockWeight = 8;

    // One more main symbol counted.
    void tick() {
        if (++since_rebuild_ < next_rebuild_) return;
        counted_ += since_rebuild_;
        since_rebuild_ = 0;
        next_rebuild_ = kRebuildEvery;
        if (counted_ >= kHalveAt) {
            for (uint32_t& f : freq_) f = (f + 1) / 2;
            counted_ /= 2;
        }
        rebuild(2);
    }

    void rebuild(uint32_t weight);
    void derive();

    uint32_t freq_[kTableLengths];
    uint8_t len_[kTableLengths] = {};
    uint32_t match_len_[256] = {};
    uint32_t rep_len_[256] = {};
    uint32_t counted_ = 0;
    uint32_t since_rebuild_ = 0;
    uint32_t next_rebuild_ = 256;
    bool fresh_ = true;
};

// One position of the priced parse: the cheapest way found to reach it and, once it is
// reached for good, the recent distances the decoder then holds.
struct OptNode {
    uint32_t from;      // node where the token that reaches this one starts
    uint32_t length;    // of that token (1: a literal); of all three in a chain
    uint32_t distance;  // new and short matches
    uint8_t kind;       // OptKind
    uint8_t index;      // repeat matches: which recent distance
    uint8_t first_kind;     // a chain: its first token, kOptNew or kOptRepeat
    uint32_t first_length;  // a chain: the length of its first token
    uint32_t old_dist[4];
    uint32_t last_length;
};

// What the decoder holds of the recent matches.
struct ParseState {
    uint32_t old_dist[4];
    uint32_t last_dist;
    uint32_t last_length;

    static ParseState of(const LzEncoder& enc) {
        ParseState st{};
        for (int k = 0; k < 4; ++k) st.old_dist[k] = enc.old_dist(k);
        st.last_dist = enc.last_dist();
        st.last_length = enc.last_length();
        return st;
    }
    void push(uint32_t d) {
        for (int k = 3; k > 0; --k) old_dist[k] = old_dist[k - 1];
        old_dist[0] = d;
    }
    void to_front(int index) {
        const uint32_t d = old_dist[index];
        for (int k = index; k > 0; --k) old_dist[k] = old_dist[k - 1];
        old_dist[0] = d;
    }
    void apply(const OptStep& s) {
        uint32_t length = s.length;
        switch (s.kind) {
            case kOptNew:
            case kOptShort:
                push(s.distance);
                break;
            case kOptRepeat:
                to_front(s.index);
                break;
            case kOptChain:
                if (s.first_kind == kOptNew)
                    push(s.distance);
                else
                    to_front(s.index);
                length = s.length - s.first_length - 1;
                break;
            default:
                return;  // a literal or the last match again leave the state as it is
        }
        last_dist = old_dist[0];
        last_length = length;
    }
};

}  // namespace lz_pack

}  // namespace zup
