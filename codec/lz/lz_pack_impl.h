// The packer's state between files (window, match finder tables, prices) and the match finder,
// shared by the files of the packer: lz_compress.cpp (packing a file), lz_match_finder.cpp and
// lz_parser.cpp.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "codec/lz/lz_compress.h"
#include "codec/lz/lz_filter_choice.h"
#include "codec/lz/lz_prices.h"

namespace zup {

namespace lz_pack {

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

inline uint32_t hash3(const uint8_t* p, int bits) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - bits);
}
inline uint32_t hash4(const uint8_t* p, int bits) { return (load_le32(p) * 2654435761u) >> (32 - bits); }

struct Candidate {
    enum Kind { kNone, kRepeat, kNew, kShort } kind = kNone;
    uint32_t length = 0;
    uint32_t distance = 0;
    int index = 0;
    int gain = 0;  // bits saved against literals
};

// Matches found at one position by the tree: lengths rising, each at the distance the walk met
// it first.
struct TreeMatches {
    uint64_t position = ~uint64_t(0);
    uint32_t count = 0;
    uint32_t length[64];
    uint32_t distance[64];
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

}  // namespace lz_pack

struct LzPacker::Impl {
    std::vector<uint8_t> hist;  // window bytes: older data, then the current file
    uint64_t hist_base = 0;     // stream position of hist[0]
    std::vector<uint32_t> head;
    int hash_bits = lz_pack::kHashBits;  // of head
    std::vector<uint32_t> prev;
    std::vector<uint32_t> head2;
    // Binary tree (levels 4 and 5): per 3-byte hash the root, per window position its two children
    // (smaller and greater suffix), positions stored plus one so that 0 is empty.
    std::vector<uint32_t> tree_head;
    std::vector<uint32_t> tree_son;
    lz_pack::TreeMatches tree_found[lz_pack::kTreeSlots];
    int filter_number[4] = {-1, -1, -1, -1};  // by FilterKind - 1
    std::unique_ptr<LzPacker> trial;  // packs samples to decide on filters
    uint64_t file_offset = 0;         // of the next piece of the current file
    lz_pack::TokenPrices prices;        // the priced parse's view of the stream's tables
    lz_pack::TokenPrices block_prices;  // the second parse of a block: priced by its own tokens
    lz_pack::TokenPrices kept_prices;   // or by the tables kept from the file before
    std::vector<lz_pack::OptNode> nodes;
    std::vector<uint32_t> node_prices;  // the cheapest price found for each node
    lz_pack::MatchCache cache;
    std::vector<lz_pack::OptStep> steps, steps_again;

    void reset();

    struct Finder;
    // Appends a piece to the window, dropping what lies more than a window back.
    void append_window(const std::vector<uint8_t>& work);
    // Greedy parse with lazy evaluation over sp..end, the tokens going to enc.
    void parse_lazy(Finder& f, lz_pack::FilterRecords& records, LzEncoder& enc, uint64_t sp,
                    uint64_t end);
    // Priced parse over sp..end: the cheapest token path through each stretch.
    void parse_optimal(Finder& f, lz_pack::FilterRecords& records, LzEncoder& enc, uint64_t sp,
                       uint64_t end);
    // The priced parse from sp on, stretch by stretch, until end or until at least max_tokens
    // tokens are chosen (or the cache is full); the steps are appended, st follows them.
    // first_pass: the tree takes the positions in as the parse goes (filling the cache), and
    // the prices learn from the steps. Returns where the last stretch ends.
    uint64_t parse_stretches(Finder& f, lz_pack::TokenPrices& pr, bool first_pass, lz_pack::ParseState& st,
                             uint64_t sp, uint64_t end, size_t max_tokens, std::vector<lz_pack::OptStep>& out);
};

// Finds matches for the parse in the window as it stands after append_window: hash chains
// (levels 1-3) or the binary tree (levels 4 and 5), plus the recent distances and the last
// position of each 2-byte prefix. Positions are taken in up to the parse position.
struct LzPacker::Impl::Finder {
    Finder(Impl& impl, const lz_pack::LevelParams& params, uint64_t file_base, size_t size);

    // The stream outgrows the small table: the window's positions before the new data go into
    // the large one, oldest first, as if they had been taken in there.
    void grow_chains(uint64_t file_base);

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
                    cache->add(short_d, m.tree_found[inserted % lz_pack::kTreeSlots]);
            } else {
                const uint32_t hv = lz_pack::hash4(h + i, m.hash_bits);
                m.prev[uint32_t(inserted) & lz_pack::kWindowMask] = m.head[hv];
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
    lz_pack::Candidate best_at(uint64_t sp, const LzEncoder& enc) const;

    Impl& m;
    const lz_pack::LevelParams& lp;
    const uint8_t* h;
    size_t hist_end;
    uint32_t tree_mask = 0;
    uint64_t inserted;
    lz_pack::MatchCache* cache = nullptr;  // the priced parse keeps what the tree finds

private:
    bool tree_walk(uint64_t sp, bool insert);
    void tree_insert(uint64_t sp) {
        const bool cut_short = hist_end - idx(sp) < lz_pack::kTreeMaxLength;
        if (cut_short && tree_walk(sp, false)) return;
        tree_walk(sp, true);
    }
};

}  // namespace zup
