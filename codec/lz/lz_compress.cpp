#include "codec/lz/lz_compress.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "codec/filters/filter_programs.h"
#include "codec/lz/huffman_encoder.h"

namespace zup {

namespace {

struct LevelParams {
    int max_chain;         // hash chains: candidates looked at; binary tree: nodes visited
    int lazy_steps;
    uint32_t nice_length;
    uint32_t good_length;  // a match this long shortens the rest of the chain walk
    uint32_t max_insert;   // positions inside longer matches are not hashed (speed)
    bool tree;             // binary-tree match finder instead of hash chains
    bool optimal;          // priced parse of whole stretches instead of lazy evaluation
    bool reparse;          // the priced parse takes each range twice
};
// Level 4 parses by price too, once per range and with a shallower tree: on the six-file
// corpus 20.77 MB in 19.6 s against 21.96 MB in 13.0 s lazily (level 5: 20.53 MB, 29.4 s).
constexpr LevelParams kLevels[6] = {
    {0, 0, 0, 0, 0, false, false, false},       {4, 0, 24, 8, 6, false, false, false},
    {16, 1, 64, 16, 32, false, false, false},   {48, 1, 128, 32, 1000, false, false, false},
    {16, 1, 260, 0, 1000, true, true, false},   {48, 2, 260, 0, 1000, true, true, true},
};

// Hash chains (levels 1-3) start from 4-byte prefixes in 2^17 buckets, and in 2^20 once the
// stream is longer than 1 MiB. With 2^17 buckets a window full of already compressed data
// held about 32 unrelated positions per bucket, and every position walked the whole chain:
// -m3 of a solid stream took three times as long as -m5 on the tree corpus's documentation.
// Short streams keep the small table: it stays in the cache, and a non-solid file that needs it
// cleared clears little. 3-byte matches gain little.
constexpr int kHashBits = 17;
constexpr int kLongHashBits = 20;
constexpr uint64_t kLongStream = 1 << 20;
constexpr int kTreeHashBits = 20;
// The tree compares suffixes up to this many bytes: the longest match with a distance bonus.
constexpr uint32_t kTreeMaxLength = 260;
// Match lists kept for the parse position and the lazy look-ahead behind it.
constexpr size_t kTreeSlots = 4;
constexpr uint32_t kWindowMask = kLzWindowSize - 1;
constexpr uint32_t kMaxDistance = kLzWindowSize - 4;
constexpr size_t kTokensPerBlock = 0x20000;
constexpr uint32_t kX86Block = 0x3A000;
constexpr uint32_t kDeltaBlock = 0x1D000;

inline uint32_t hash3(const uint8_t* p, int bits) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - bits);
}
inline uint32_t hash4(const uint8_t* p, int bits) { return (load_le32(p) * 2654435761u) >> (32 - bits); }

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

int bit_length(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Rough code sizes in bits, for choosing between candidates.
int new_match_bits(uint32_t length, uint32_t distance) {
    const int ls = length_slot(length - 3 - long_distance_bonus(distance));
    return 9 + kLengthBits[ls] + 4 + kDistSlots.bits[dist_slot(distance - 1)];
}
int repeat_bits(int index, uint32_t length) {
    return 6 + index + 2 + kLengthBits[length_slot(length - 2)];
}
int short_bits(uint32_t distance) { return 9 + bit_length(distance - 1) / 2 + 2; }

double order0_entropy(const uint8_t* p, size_t n) {
    uint32_t freq[256] = {};
    for (size_t i = 0; i < n; ++i) freq[p[i]]++;
    double bits = 0;
    for (uint32_t f : freq)
        if (f) bits -= double(f) * std::log2(double(f) / double(n));
    return bits / double(n);
}

struct Candidate {
    enum Kind { kNone, kRepeat, kNew, kShort } kind = kNone;
    uint32_t length = 0;
    uint32_t distance = 0;
    int index = 0;
    int gain = 0;  // bits saved against literals
};

enum class FilterKind { kNone, kX86, kX86Jumps, kDelta };

struct FilterBlock {
    uint64_t start;  // in the file
    uint32_t length;
};

// Matches found at one position by the tree: lengths rising, each at the distance the walk met
// it first.
struct TreeMatches {
    uint64_t position = ~uint64_t(0);
    uint32_t count = 0;
    uint32_t length[64];
    uint32_t distance[64];
};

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

// --- Filters --------------------------------------------------------------------------------------

struct FilterPlan {
    FilterKind kind = FilterKind::kNone;
    uint32_t channels = 0;
    std::vector<FilterBlock> blocks;  // transformed in the work copy
};

// Picks one filter kind for a piece of a file and transforms its blocks in work (a copy of the
// piece). The x86 filter translates addresses by the block's offset in the file. The trial packer
// is made when a delta filter is weighed.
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

// Sends the filter record of each planned block just before the token that covers its first
// byte. Each kind keeps one filter number per stream; a number the decoder does not hold yet
// comes with the filter's byte code.
class FilterRecords {
public:
    FilterRecords(const FilterPlan& plan, uint64_t file_base, int* filter_number, LzEncoder& enc)
        : plan_(plan), file_base_(file_base), filter_number_(filter_number), enc_(enc) {}

    // The next token codes the bytes sp .. sp + len - 1.
    void before(uint64_t sp, uint32_t len) {
        while (next_ < plan_.blocks.size()) {
            const uint64_t bstart = file_base_ + plan_.blocks[next_].start;
            if (bstart >= sp + len) break;
            const FilterBlock& b = plan_.blocks[next_];
            const FilterKind kind = plan_.kind;
            const int slot = kind == FilterKind::kDelta ? 2 : kind == FilterKind::kX86Jumps ? 1 : 0;
            FilterRecord r;
            r.start = uint32_t(bstart - sp);
            r.send_length = true;
            r.length = b.length;
            if (filter_number_[slot] < 0 || size_t(filter_number_[slot]) >= enc_.stored_filters()) {
                filter_number_[slot] = int(enc_.stored_filters());
                const FilterProgramKind sf = kind == FilterKind::kDelta      ? FilterProgramKind::Delta
                                          : kind == FilterKind::kX86Jumps ? FilterProgramKind::X86CallJump
                                                                          : FilterProgramKind::X86Call;
                r.code = standard_filter_code(sf);
            }
            r.number = filter_number_[slot];
            if (kind == FilterKind::kDelta) {
                r.reg_mask = 0x03;
                r.regs[0] = plan_.channels;
                r.regs[1] = b.length;
            } else {
                r.reg_mask = 0x20;
                r.regs[5] = kX86AddressRange;
            }
            enc_.filter(r);
            ++next_;
        }
    }

private:
    const FilterPlan& plan_;
    uint64_t file_base_;
    int* filter_number_;
    LzEncoder& enc_;
    size_t next_ = 0;
};

// --- Prices of the optimal parse ------------------------------------------------------------------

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

int short_slot(uint32_t dv) {
    int slot = 7;
    while (kShortDistBase[slot] > dv) --slot;
    return slot;
}

// The table symbols a step's tokens use, added to freq (main, distance, low distance and
// repeat length tables one after the other, as a table set sends them). Returns the number of
// main symbols. literal: the byte of a literal or of a chain's literal.
int tally_step(uint32_t* freq, const OptStep& s, uint8_t literal) {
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

// Code lengths the block's Huffman tables are expected to give each symbol, from the counts of
// the tokens sent lately (halved now and then, so that they follow the data as the block tables
// do), with the extra bits each token carries: the priced parse weighs every choice by them.
// The bits a step's tokens carry beside their table symbols.
uint32_t extra_bits(const OptStep& s) {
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

class TokenPrices {
public:
    TokenPrices() { reset(); }

    // A new stream. The tables are built when the parse asks for them (prepare): a non-solid
    // stream at a lower level never does, and a tiny file would pay more for them than for its
    // packing.
    void reset() {
        std::fill(std::begin(freq_), std::end(freq_), 0u);
        counted_ = 0;
        since_rebuild_ = 0;
        next_rebuild_ = 256;
        fresh_ = true;
    }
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
    void set_lengths(const uint8_t* lengths) {
        for (int i = 0; i < kTableLengths; ++i) len_[i] = lengths[i] ? lengths[i] : 24;
        derive();
        fresh_ = false;
    }

    // Prices from the counts of one block's tokens, as its own tables will code them.
    void set_block(const uint32_t* freq) {
        std::copy(freq, freq + kTableLengths, freq_);
        rebuild(kBlockWeight);
        fresh_ = false;
    }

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

    void rebuild(uint32_t weight) {
        // Every symbol priced as if it had been seen once more: an unseen one stays possible.
        uint32_t f[kTableLengths];
        for (int i = 0; i < kTableLengths; ++i) f[i] = freq_[i] * weight + 1;
        const int sizes[4] = {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLenSymbols};
        int off = 0;
        for (int n : sizes) {
            const std::vector<uint8_t> l = build_code_lengths(f + off, n);
            std::copy(l.begin(), l.end(), len_ + off);
            off += n;
        }
        derive();
    }

    void derive() {
        for (uint32_t lv = 0; lv < 256; ++lv) {
            const int ls = length_slot(lv);
            match_len_[lv] = len_[kSymNewMatch + ls] + kLengthBits[ls];
            rep_len_[lv] = len_[kRepBase + ls] + kLengthBits[ls];
        }
    }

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

// The matches the tree met at each position of a block's stretch of the stream, kept so that
// the stretch can be parsed a second time: the tree finds a position's matches only when it
// takes the position in.
struct MatchCache {
    uint64_t base = 0;                 // stream position of the first entry
    std::vector<uint32_t> first{0};    // per position, its first match; one more at the end
    std::vector<uint16_t> short_dist;  // per position: the 2-byte match's distance, or 0
    std::vector<uint16_t> length;
    std::vector<uint32_t> distance;

    // The room is reserved at once: grown by doubling, the vectors would hold up to twice
    // what they need (only the pages written count).
    void start(uint64_t pos, size_t max_positions, size_t max_matches) {
        if (short_dist.capacity() < max_positions) {
            first.reserve(max_positions + 1);
            short_dist.reserve(max_positions);
            length.reserve(max_matches);
            distance.reserve(max_matches);
        }
        base = pos;
        first.assign(1, 0);
        short_dist.clear();
        length.clear();
        distance.clear();
    }
    size_t positions() const { return short_dist.size(); }
    bool holds(uint64_t pos) const { return pos >= base && pos - base < positions(); }
    void add(uint32_t short_d, const TreeMatches& found) {
        short_dist.push_back(uint16_t(short_d));
        for (uint32_t k = 0; k < found.count; ++k) {
            length.push_back(uint16_t(found.length[k]));
            distance.push_back(found.distance[k]);
        }
        first.push_back(uint32_t(length.size()));
    }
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

}  // namespace

struct LzPacker::Impl {
    std::vector<uint8_t> hist;  // window bytes: older data, then the current file
    uint64_t hist_base = 0;     // stream position of hist[0]
    std::vector<uint32_t> head;
    int hash_bits = kHashBits;  // of head
    std::vector<uint32_t> prev;
    std::vector<uint32_t> head2;
    // Binary tree (levels 4 and 5): per 3-byte hash the root, per window position its two children
    // (smaller and greater suffix), positions stored plus one so that 0 is empty.
    std::vector<uint32_t> tree_head;
    std::vector<uint32_t> tree_son;
    TreeMatches tree_found[kTreeSlots];
    int filter_number[3] = {-1, -1, -1};
    std::unique_ptr<LzPacker> trial;  // packs samples to decide on filters
    uint64_t file_offset = 0;         // of the next piece of the current file
    TokenPrices prices;               // the priced parse's view of the stream's tables
    TokenPrices block_prices;         // the second parse of a block: priced by its own tokens
    TokenPrices kept_prices;          // or by the tables kept from the file before
    std::vector<OptNode> nodes;
    std::vector<uint32_t> node_prices;  // the cheapest price found for each node
    MatchCache cache;
    std::vector<OptStep> steps, steps_again;

    void reset() {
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

    struct Finder;
    // Appends a piece to the window, dropping what lies more than a window back.
    void append_window(const std::vector<uint8_t>& work);
    // Greedy parse with lazy evaluation over sp..end, the tokens going to enc.
    void parse_lazy(Finder& f, FilterRecords& records, LzEncoder& enc, uint64_t sp, uint64_t end);
    // Priced parse over sp..end: the cheapest token path through each stretch.
    void parse_optimal(Finder& f, FilterRecords& records, LzEncoder& enc, uint64_t sp, uint64_t end);
    // The priced parse from sp on, stretch by stretch, until end or until at least max_tokens
    // tokens are chosen (or the cache is full); the steps are appended, st follows them.
    // first_pass: the tree takes the positions in as the parse goes (filling the cache), and
    // the prices learn from the steps. Returns where the last stretch ends.
    uint64_t parse_stretches(Finder& f, TokenPrices& pr, bool first_pass, ParseState& st, uint64_t sp,
                             uint64_t end, size_t max_tokens, std::vector<OptStep>& out);
};

LzPacker::LzPacker() : impl_(new Impl) { impl_->head2.assign(65536, 0); }

LzPacker::~LzPacker() = default;

// --- Window and match finder --------------------------------------------------------------------

void LzPacker::Impl::append_window(const std::vector<uint8_t>& work) {
    // The old bytes are dropped once a second window's worth has piled up, not on every call:
    // moving 4 MiB for each small file of a solid stream cost more than packing it.
    if (hist.size() + work.size() > 2 * size_t(kLzWindowSize)) {
        const size_t drop = hist.size() - std::min<size_t>(hist.size(), kLzWindowSize);
        hist.erase(hist.begin(), hist.begin() + long(drop));
        hist_base += drop;
    }
    hist.insert(hist.end(), work.begin(), work.end());
}

// Finds matches for the parse in the window as it stands after append_window: hash chains
// (levels 1-3) or the binary tree (levels 4 and 5), plus the recent distances and the last
// position of each 2-byte prefix. Positions are taken in up to the parse position.
struct LzPacker::Impl::Finder {
    Finder(Impl& impl, const LevelParams& params, uint64_t file_base, size_t size)
        : m(impl), lp(params), h(impl.hist.data()), hist_end(impl.hist.size()), inserted(file_base) {
        if (lp.tree) {
            if (m.tree_head.empty()) m.tree_head.assign(size_t(1) << kTreeHashBits, 0);
            // The tree's nodes grow with the stream up to the window (small files stay cheap);
            // until the stream is longer than the window, a position is its own slot, so growing
            // keeps every node where it is.
            const uint64_t need = std::min<uint64_t>(
                kLzWindowSize, std::bit_ceil(std::max<uint64_t>(file_base + size, 1 << 16)));
            if (m.tree_son.size() < 2 * need) m.tree_son.resize(size_t(2 * need), 0);
            tree_mask = uint32_t(m.tree_son.size() / 2 - 1);
        } else {
            if (m.prev.empty()) {
                // The chains' tables are made on first use: the tree levels need none.
                m.hash_bits = kHashBits;
                m.head.assign(size_t(1) << kHashBits, 0);
                m.prev.assign(kLzWindowSize, 0);
            }
            if (m.hash_bits != kLongHashBits && file_base + size > kLongStream) grow_chains(file_base);
        }
    }

    // The stream outgrows the small table: the window's positions before the new data go into
    // the large one, oldest first, as if they had been taken in there.
    void grow_chains(uint64_t file_base) {
        m.hash_bits = kLongHashBits;
        m.head.assign(size_t(1) << kLongHashBits, 0);
        const uint64_t start = std::max<uint64_t>(m.hist_base, file_base > kMaxDistance ? file_base - kMaxDistance : 0);
        const uint64_t data_end = m.hist_base + hist_end;  // a prefix needs 4 bytes of it
        const uint64_t stop = std::min<uint64_t>(file_base, data_end >= 3 ? data_end - 3 : 0);
        for (uint64_t p = start; p < stop; ++p) {
            const uint32_t hv = hash4(h + idx(p), m.hash_bits);
            m.prev[uint32_t(p) & kWindowMask] = m.head[hv];
            m.head[hv] = uint32_t(p) + 1;
        }
    }

    size_t idx(uint64_t sp) const { return size_t(sp - m.hist_base); }
    uint8_t byte_at(uint64_t sp) const { return h[idx(sp)]; }

    // Makes the match finder ready to search at sp: chains hold the positions before it, the
    // tree has also taken sp itself in (which is its search).
    void insert_through(uint64_t sp) { insert_upto(lp.tree ? sp + 1 : sp); }
    // Takes the positions up to sp in.
    void insert_upto(uint64_t sp) {
        for (; inserted < sp; ++inserted) {
            const size_t i = idx(inserted);
            if (i + (lp.tree ? 3 : 4) > hist_end) break;
            if (lp.tree) {
                uint32_t short_d = 0;
                if (cache) short_d = short_before(inserted);
                tree_insert(inserted);
                if (cache && inserted >= cache->base && inserted - cache->base == cache->positions())
                    cache->add(short_d, m.tree_found[inserted % kTreeSlots]);
            } else {
                const uint32_t hv = hash4(h + i, m.hash_bits);
                m.prev[uint32_t(inserted) & kWindowMask] = m.head[hv];
                m.head[hv] = uint32_t(inserted) + 1;
            }
            m.head2[uint32_t(h[i]) << 8 | h[i + 1]] = uint32_t(inserted) + 1;
        }
    }
    // The last position before sp with the same two bytes, if a short match can reach it;
    // looked up before sp is taken in.
    uint32_t short_before(uint64_t sp) const {
        const size_t i = idx(sp);
        if (i + 2 > hist_end) return 0;
        const uint32_t p = m.head2[uint32_t(h[i]) << 8 | h[i + 1]];
        if (p == 0) return 0;
        const uint32_t d = uint32_t(sp) - (p - 1);
        return d == 0 || d > 256 || d > sp - m.hist_base ? 0 : d;
    }
    // Positions before sp are left out (inside a long match, for speed).
    void skip_to(uint64_t sp) { inserted = sp; }

    uint32_t match_len(size_t i, uint32_t dist, uint32_t limit) const {
        const uint8_t* a = h + i;
        const uint8_t* b = a - dist;
        uint32_t n = 0;
        // Eight bytes at a time; the first differing byte is the lowest set byte of the XOR
        // (loaded little-endian).
        while (n + 8 <= limit) {
            const uint64_t x = load_le64(a + n) ^ load_le64(b + n);
            if (x != 0) return n + uint32_t(std::countr_zero(x) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n]) ++n;
        return n;
    }

    // The candidate at sp that saves the most bits against literals, by rough code sizes.
    Candidate best_at(uint64_t sp, const LzEncoder& enc) const;

    Impl& m;
    const LevelParams& lp;
    const uint8_t* h;
    size_t hist_end;
    uint32_t tree_mask = 0;
    uint64_t inserted;
    MatchCache* cache = nullptr;  // the priced parse keeps what the tree finds

private:
    bool tree_walk(uint64_t sp, bool insert);
    void tree_insert(uint64_t sp) {
        const bool cut_short = hist_end - idx(sp) < kTreeMaxLength;
        if (cut_short && tree_walk(sp, false)) return;
        tree_walk(sp, true);
    }
};

// Binary tree of the window's suffixes: inserting a position walks from the root of its hash,
// splits the tree around the new suffix (which becomes the root) and meets on the way the matches
// in rising length, each at the nearest distance the tree holds.
// The walk skips the first min(len_left, len_right) bytes of each node, which is sound only while
// every node is ordered against its neighbours by a byte they really differ in. A suffix near the
// end of the data so far is compared over fewer bytes than the tree orders by; if it equals a node
// that far, its order is unknown until more data arrives (the next file of a solid stream, the
// next piece of a file). Such a position is only searched, not taken in (tree_insert): taking it
// in would hang the node's subtrees under it in an order that the data appended later can
// contradict, and the skipped bytes would then claim matches that are not there.
// Returns whether the walk ended on a suffix equal as far as it could compare.
bool LzPacker::Impl::Finder::tree_walk(uint64_t sp, bool insert) {
    const size_t i = idx(sp);
    const uint8_t* cur = h + i;
    const uint32_t limit = uint32_t(std::min<size_t>(hist_end - i, kTreeMaxLength));
    const uint64_t back = sp - m.hist_base;
    TreeMatches& found = m.tree_found[sp % kTreeSlots];
    found.position = sp;
    found.count = 0;
    uint32_t* const son = m.tree_son.data();
    const uint32_t slot = uint32_t(sp) & tree_mask;
    uint32_t unused[2];
    uint32_t* left = insert ? son + 2 * size_t(slot) : &unused[0];       // next smaller suffix
    uint32_t* right = insert ? son + 2 * size_t(slot) + 1 : &unused[1];  // next greater suffix
    uint32_t& root = m.tree_head[hash3(cur, kTreeHashBits)];
    uint32_t p = root;
    if (insert) root = uint32_t(sp) + 1;
    uint32_t len_left = 0, len_right = 0, best = 0;
    for (int depth = lp.max_chain;; --depth) {
        const uint32_t d = uint32_t(sp) - (p - 1);
        if (p == 0 || depth == 0 || d == 0 || d > kMaxDistance || d > back) {
            *left = *right = 0;
            return false;
        }
        uint32_t* pair = son + 2 * size_t((p - 1) & tree_mask);
        const uint8_t* b = cur - d;
        uint32_t len = std::min(len_left, len_right);
        while (len + 8 <= limit) {
            const uint64_t x = load_le64(cur + len) ^ load_le64(b + len);
            if (x != 0) break;
            len += 8;
        }
        while (len < limit && b[len] == cur[len]) ++len;
        if (len > best) {
            best = len;
            if (found.count == 64) --found.count;  // full: the longer match takes the last place
            found.length[found.count] = len;
            found.distance[found.count] = d;
            ++found.count;
            if (len == limit) {
                // Same suffix as far as compared: the old node's children become ours.
                if (insert) {
                    *left = pair[0];
                    *right = pair[1];
                }
                return true;
            }
        }
        if (b[len] < cur[len]) {
            *left = p;
            if (insert) left = pair + 1;
            p = pair[1];
            len_left = len;
        } else {
            *right = p;
            if (insert) right = pair;
            p = pair[0];
            len_right = len;
        }
    }
}

Candidate LzPacker::Impl::Finder::best_at(uint64_t sp, const LzEncoder& enc) const {
    Candidate best;
    const size_t i = idx(sp);
    const uint32_t avail = uint32_t(std::min<size_t>(hist_end - i, 260));
    if (avail < 2) return best;
    const uint64_t back = sp - m.hist_base;  // bytes available before sp
    auto consider = [&](Candidate c, int bits) {
        c.gain = int(c.length) * 8 - bits;
        if (c.gain > best.gain || (c.gain == best.gain && c.length > best.length)) best = c;
    };
    for (int k = 0; k < 4; ++k) {
        const uint32_t d = enc.old_dist(k);
        if (d == 0 || d > back || d > kMaxDistance) continue;
        const uint32_t len = match_len(i, d, std::min<uint32_t>(avail, 257));
        if (len >= 2) consider({Candidate::kRepeat, len, d, k, 0}, repeat_bits(k, len));
    }
    if (lp.tree) {
        // The tree found the matches when it took this position in.
        const TreeMatches& found = m.tree_found[sp % kTreeSlots];
        for (uint32_t k = 0; found.position == sp && k < found.count; ++k) {
            const uint32_t d = found.distance[k];
            const uint32_t len = std::min(found.length[k], 258 + long_distance_bonus(d));
            if (len >= 3 + long_distance_bonus(d))
                consider({Candidate::kNew, len, d, 0, 0}, new_match_bits(len, d));
        }
    } else if (avail >= 4) {
        uint32_t p = m.head[hash4(h + i, m.hash_bits)];
        int chain = lp.max_chain;
        uint32_t last_d = 0;
        uint32_t best_len = 0;
        while (p != 0 && chain-- > 0) {
            const uint32_t d = uint32_t(sp) - (p - 1);
            if (d == 0 || d <= last_d || d > kMaxDistance || d > back) break;
            last_d = d;
            const uint32_t limit = std::min<uint32_t>(avail, 258 + long_distance_bonus(d));
            if (best_len < limit && h[i + best_len] == h[i + best_len - d]) {
                const uint32_t len = match_len(i, d, limit);
                if (len >= 3 + long_distance_bonus(d) && len > best_len) {
                    best_len = len;
                    consider({Candidate::kNew, len, d, 0, 0}, new_match_bits(len, d));
                    if (len >= lp.nice_length || len == limit) break;
                    if (len >= lp.good_length && chain > lp.max_chain / 4) chain = lp.max_chain / 4;
                }
            }
            p = m.prev[(p - 1) & kWindowMask];
        }
    }
    if (best.length < 3) {
        const uint32_t p = m.head2[uint32_t(h[i]) << 8 | h[i + 1]];
        if (p != 0) {
            const uint32_t d = uint32_t(sp) - (p - 1);
            if (d >= 1 && d <= 256 && d <= back) consider({Candidate::kShort, 2, d, 0, 0}, short_bits(d));
        }
    }
    return best;
}

// --- Parser ---------------------------------------------------------------------------------------

namespace {

void emit_candidate(LzEncoder& enc, const Candidate& c) {
    switch (c.kind) {
        case Candidate::kRepeat:
            if (c.distance == enc.last_dist() && c.length == enc.last_length())
                enc.repeat_last();
            else
                enc.repeat_match(c.index, c.length);
            break;
        case Candidate::kNew:
            enc.match(c.length, c.distance);
            break;
        case Candidate::kShort:
            enc.short_match(c.distance);
            break;
        case Candidate::kNone:
            break;
    }
}

}  // namespace

void LzPacker::Impl::parse_lazy(Finder& f, FilterRecords& records, LzEncoder& enc, uint64_t sp,
                                uint64_t end) {
    const LevelParams& lp = f.lp;
    while (sp < end) {
        f.insert_through(sp);
        Candidate c = f.best_at(sp, enc);
        // A better candidate one byte on is worth a literal first.
        for (int step = 0; step < lp.lazy_steps && c.kind != Candidate::kNone &&
                           c.length < lp.nice_length && sp + 1 < end;
             ++step) {
            f.insert_through(sp + 1);
            const Candidate next = f.best_at(sp + 1, enc);
            if (next.gain <= c.gain + 8) break;
            records.before(sp, 1);
            enc.literal(f.byte_at(sp));
            ++sp;
            c = next;
        }
        if (c.kind == Candidate::kNone || c.gain <= 0) {
            records.before(sp, 1);
            enc.literal(f.byte_at(sp));
            ++sp;
        } else {
            records.before(sp, c.length);
            emit_candidate(enc, c);
            if (c.length > lp.max_insert) {
                f.insert_upto(sp + 1);
                f.skip_to(sp + c.length);
            }
            sp += c.length;
        }
        if (enc.pending_tokens() >= kTokensPerBlock) enc.end_block();
    }
    f.insert_upto(end);
}

// Stretches of the priced parse: nodes per stretch, and the match length taken at once.
constexpr uint32_t kOptNodes = 4096;
constexpr uint32_t kOptNice = 128;
// The priced parse goes in ranges of about this many tokens; each range either joins the block
// or starts a new one, whichever its table set pays for. Fixed blocks of 8,192 tokens (better
// than 4,096 or 0x20000) made 0.3-0.9% more on the tree corpus, and ranges of 1,024 or 3,072
// were no better.
constexpr size_t kOptRange = 2048;
constexpr size_t kOptMaxBlock = 16384;
// The cache of a range's matches holds at most this much (about 6.5 MB), whatever the data: a
// range of long repeats covers many positions with few tokens.
constexpr size_t kCacheMatches = 1 << 19;
constexpr size_t kCachePositions = 1 << 18;
// A range this short is not parsed again (a small file of a solid stream: its counts say
// little about the tables).
constexpr size_t kReparseSteps = 64;

uint64_t LzPacker::Impl::parse_stretches(Finder& f, TokenPrices& pr, bool first_pass, ParseState& st,
                                         uint64_t sp, uint64_t end, size_t max_tokens,
                                         std::vector<OptStep>& out) {
    constexpr uint32_t kInfinite = UINT32_MAX;
    OptNode* const node = nodes.data();
    uint32_t* const price_at = node_prices.data();  // apart from the nodes: the loops test prices most
    size_t tokens = 0;
    while (sp < end && tokens < max_tokens &&
           (!first_pass || (cache.length.size() < kCacheMatches && cache.positions() < kCachePositions))) {
        // Node i stands for position sp + i; node 0 holds the decoder's state as it is.
        OptNode& start = node[0];
        price_at[0] = 0;
        std::copy(st.old_dist, st.old_dist + 4, start.old_dist);
        start.last_length = st.last_length;
        // The last match again is the match at the latest distance, as every token leaves it.
        const bool last_is_latest = st.last_dist == st.old_dist[0];
        uint32_t len_end = 0;  // the furthest node reached so far
        auto reach = [&](uint32_t j, uint32_t price, OptKind kind, uint32_t from, uint32_t length,
                         uint32_t distance, int index) {
            while (len_end < j) price_at[++len_end] = kInfinite;
            if (price >= price_at[j]) return;
            price_at[j] = price;
            OptNode& n = node[j];
            n.from = from;
            n.length = length;
            n.distance = distance;
            n.kind = kind;
            n.index = uint8_t(index);
        };
        auto reach_chain = [&](uint32_t j, uint32_t price, uint32_t from, OptKind first_kind,
                               uint32_t first_length, uint32_t distance, int index) {
            while (len_end < j) price_at[++len_end] = kInfinite;
            if (price >= price_at[j]) return;
            price_at[j] = price;
            OptNode& n = node[j];
            n.from = from;
            n.length = j - from;
            n.distance = distance;
            n.kind = kOptChain;
            n.index = uint8_t(index);
            n.first_kind = first_kind;
            n.first_length = first_length;
        };
        uint32_t last = 0;  // the node the stretch ends at
        for (uint32_t i = 0;; ++i) {
            if ((i > 0 && i >= len_end) || i >= kOptNodes) {
                last = i;
                break;
            }
            const uint64_t pos = sp + i;
            OptNode& cur = node[i];
            if (i > 0) {
                // The recent distances after the token that reaches this node.
                const OptNode& from = node[cur.from];
                std::copy(from.old_dist, from.old_dist + 4, cur.old_dist);
                cur.last_length = from.last_length;
                const uint8_t kind = cur.kind == kOptChain ? cur.first_kind : cur.kind;
                if (kind == kOptNew || kind == kOptShort) {
                    for (int k = 3; k > 0; --k) cur.old_dist[k] = cur.old_dist[k - 1];
                    cur.old_dist[0] = cur.distance;
                    cur.last_length = cur.length;
                } else if (kind == kOptRepeat) {
                    const uint32_t d = cur.old_dist[cur.index];
                    for (int k = cur.index; k > 0; --k) cur.old_dist[k] = cur.old_dist[k - 1];
                    cur.old_dist[0] = d;
                    cur.last_length = cur.length;
                }
                // The chain's last token repeats the distance now in front.
                if (cur.kind == kOptChain) cur.last_length = cur.length - cur.first_length - 1;
            }
            const uint32_t cur_price = price_at[i];
            const size_t hi = f.idx(pos);
            const uint32_t avail = uint32_t(std::min<uint64_t>(end - pos, 260));
            const uint64_t back = pos - hist_base;
            if (first_pass) f.insert_through(pos);
            const bool cached = cache.holds(pos);
            // The last position with the same two bytes, looked up before this one was taken in.
            uint32_t short_d = 0;
            if (avail >= 2) short_d = cached ? cache.short_dist[pos - cache.base] : f.short_before(pos);

            reach(i + 1, cur_price + pr.literal(f.h[hi]), kOptLiteral, i, 1, 0, 0);
            if (avail < 2) continue;
            // After a match of length l at distance d priced `after`: a literal, then d again.
            auto try_chain = [&](uint32_t l, uint32_t d, OptKind first_kind, int index, uint32_t after) {
                const uint64_t lit = pos + l;
                if (lit + 3 > end) return;
                const size_t li = f.idx(lit);
                const uint32_t l2 = f.match_len(li + 1, d, uint32_t(std::min<uint64_t>(end - lit - 1, 257)));
                if (l2 < 2) return;
                reach_chain(i + l + 1 + l2, after + pr.literal(f.h[li]) + pr.repeat(0, l2), i, first_kind,
                            l, d, index);
            };
            uint32_t longest = 0, longest_dist = 0;
            int longest_rep = -1;
            // Repeats of the recent distances, every length; the last match again as one symbol.
            for (int k = 0; k < 4; ++k) {
                const uint32_t d = cur.old_dist[k];
                if (d == 0 || d > back || d > kMaxDistance) continue;
                bool seen = false;
                for (int j = 0; j < k; ++j) seen |= cur.old_dist[j] == d;
                if (seen) continue;  // the lower index is never dearer to reach the same bytes
                const uint32_t len = f.match_len(hi, d, std::min<uint32_t>(avail, 257));
                if (len < 2) continue;
                for (uint32_t l = 2; l <= len; ++l) reach(i + l, cur_price + pr.repeat(k, l), kOptRepeat, i, l, d, k);
                try_chain(len, d, kOptRepeat, k, cur_price + pr.repeat(k, len));
                if (k == 0 && last_is_latest && cur.last_length >= 2 && cur.last_length <= len)
                    reach(i + cur.last_length, cur_price + pr.repeat_last(), kOptRepeatLast, i, cur.last_length,
                          d, 0);
                if (len > longest) {
                    longest = len;
                    longest_rep = k;
                    longest_dist = d;
                }
            }
            if (short_d != 0 && f.match_len(hi, short_d, 2) == 2)
                reach(i + 2, cur_price + pr.short_match(short_d), kOptShort, i, 2, short_d, 0);
            // New matches as the tree met them: lengths rising, each at its nearest distance.
            uint32_t covered = 2;
            const uint32_t m_begin = cached ? cache.first[pos - cache.base] : 0;
            const uint32_t m_end = cached ? cache.first[pos - cache.base + 1] : 0;
            for (uint32_t k = m_begin; k < m_end; ++k) {
                const uint32_t d = cache.distance[k];
                const uint32_t bonus = long_distance_bonus(d);
                const uint32_t len = std::min({uint32_t(cache.length[k]), 258 + bonus, avail});
                const uint32_t dist_price = cur_price + pr.distance(d);
                for (uint32_t l = std::max(covered + 1, 3 + bonus); l <= len; ++l)
                    reach(i + l, dist_price + pr.match_length(l - 3 - bonus), kOptNew, i, l, d, 0);
                if (len >= 3 + bonus) try_chain(len, d, kOptNew, 0, dist_price + pr.match_length(len - 3 - bonus));
                covered = std::max(covered, len);
                if (len > longest) {
                    longest = len;
                    longest_rep = -1;
                    longest_dist = d;
                }
            }
            if (longest >= kOptNice) {
                // A long match is taken as it is: the stretch ends with it.
                OptNode& n = node[i + longest];
                n.from = i;
                n.length = longest;
                n.distance = longest_dist;
                n.kind = longest_rep >= 0 ? kOptRepeat : kOptNew;
                n.index = uint8_t(std::max(longest_rep, 0));
                last = i + longest;
                break;
            }
        }

        // Back from the end of the stretch, then the steps in order.
        const size_t first_new = out.size();
        for (uint32_t j = last; j > 0; j = node[j].from) {
            const OptNode& n = node[j];
            out.push_back({n.length, n.distance, n.first_length, n.kind, n.index, n.first_kind});
        }
        std::reverse(out.begin() + long(first_new), out.end());
        for (size_t k = first_new; k < out.size(); ++k) {
            const OptStep& s = out[k];
            tokens += s.kind == kOptChain ? 3 : 1;
            if (first_pass) {
                const uint64_t lit = s.kind == kOptChain ? sp + s.first_length : sp;
                prices.count_step(s, f.byte_at(lit));
            }
            st.apply(s);
            sp += s.length;
        }
    }
    return sp;
}

// Each range is parsed twice: first priced by the recent tokens' counts (or by the tables kept
// from the file before), then again from the same matches priced by the counts of the block as
// the first parse leaves it, which is close to the code the block's tables will give. The one
// that costs less in the block goes out.
void LzPacker::Impl::parse_optimal(Finder& f, FilterRecords& records, LzEncoder& enc, uint64_t sp,
                                   uint64_t end) {
    // A step reaches at most 260 + 1 + 257 positions on.
    if (nodes.size() < kOptNodes + 520) {
        nodes.resize(kOptNodes + 520);
        node_prices.resize(kOptNodes + 520);
    }
    prices.prepare();
    f.cache = &cache;
    // The counts of the block so far, and of the range at hand.
    uint32_t block_freq[kTableLengths] = {};
    uint32_t range_freq[kTableLengths];
    uint32_t joined[kTableLengths];
    enc.count_pending(block_freq);
    size_t range_tokens = 0;
    auto join = [&] {
        for (int k = 0; k < kTableLengths; ++k) joined[k] = block_freq[k] + range_freq[k];
    };
    // Counts a parse of the range and returns its bits in the block as the encoder will code it:
    // with tables of its own, or with the ones kept from the file before where they serve.
    auto cost = [&](const std::vector<OptStep>& list) {
        std::fill(std::begin(range_freq), std::end(range_freq), 0u);
        range_tokens = 0;
        uint64_t p = sp, extra = 0;
        for (const OptStep& s : list) {
            tally_step(range_freq, s, f.byte_at(s.kind == kOptChain ? p + s.first_length : p));
            p += s.length;
            range_tokens += s.kind == kOptChain ? 3 : 1;
            extra += extra_bits(s);
        }
        join();
        return extra + std::min(enc.kept_bits(joined), enc.block_bits(joined));
    };
    while (sp < end) {
        // The last stretch may run past the limits by its nodes' worth.
        cache.start(sp, kCachePositions + kOptNodes + 520, kCacheMatches + (kOptNodes + 520) * size_t(64));
        steps.clear();
        ParseState st = ParseState::of(enc);
        TokenPrices* first = &prices;
        if (const uint8_t* kept = enc.kept_lengths()) {
            kept_prices.set_lengths(kept);
            first = &kept_prices;
        }
        const uint64_t stop = parse_stretches(f, *first, true, st, sp, end, kOptRange, steps);
        f.insert_upto(stop);  // the positions inside a long match at the end
        const uint64_t first_cost = cost(steps);
        const std::vector<OptStep>* chosen = &steps;
        if (f.lp.reparse && steps.size() >= kReparseSteps) {
            block_prices.set_block(joined);
            steps_again.clear();
            ParseState again = ParseState::of(enc);
            parse_stretches(f, block_prices, false, again, sp, stop, SIZE_MAX, steps_again);
            if (cost(steps_again) < first_cost)
                chosen = &steps_again;
            else
                cost(steps);  // the counts of the one kept
        }
        if (enc.pending_tokens() > 0) {
            const uint64_t split = enc.block_bits(block_freq) + enc.block_bits(range_freq);
            if (split < enc.block_bits(joined) || enc.pending_tokens() + range_tokens > kOptMaxBlock) {
                enc.end_block();
                std::fill(std::begin(block_freq), std::end(block_freq), 0u);
            }
        }
        for (int k = 0; k < kTableLengths; ++k) block_freq[k] += range_freq[k];
        for (const OptStep& n : *chosen) {
            records.before(sp, n.length);
            switch (n.kind) {
                case kOptLiteral:
                    enc.literal(f.byte_at(sp));
                    break;
                case kOptNew:
                    enc.match(n.length, n.distance);
                    break;
                case kOptRepeat:
                    enc.repeat_match(n.index, n.length);
                    break;
                case kOptShort:
                    enc.short_match(n.distance);
                    break;
                case kOptRepeatLast:
                    enc.repeat_last();
                    break;
                case kOptChain: {
                    if (n.first_kind == kOptNew)
                        enc.match(n.first_length, n.distance);
                    else
                        enc.repeat_match(n.index, n.first_length);
                    const uint64_t lit = sp + n.first_length;
                    records.before(lit, 1);
                    enc.literal(f.byte_at(lit));
                    records.before(lit + 1, n.length - n.first_length - 1);
                    enc.repeat_match(0, n.length - n.first_length - 1);
                    break;
                }
            }
            sp += n.length;
        }
    }
    f.cache = nullptr;
    f.insert_upto(end);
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
