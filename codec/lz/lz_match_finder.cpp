#include <algorithm>

#include "codec/lz/lz_pack_impl.h"

namespace zup {

using namespace lz_pack;

namespace {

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

}  // namespace

LzPacker::Impl::Finder::Finder(Impl& impl, const LevelParams& params, uint64_t file_base, size_t size)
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
void LzPacker::Impl::Finder::grow_chains(uint64_t file_base) {
    m.hash_bits = kLongHashBits;
    m.head.assign(size_t(1) << kLongHashBits, 0);
    const uint64_t start =
        std::max<uint64_t>(m.hist_base, file_base > kMaxDistance ? file_base - kMaxDistance : 0);
    const uint64_t data_end = m.hist_base + hist_end;  // a prefix needs 4 bytes of it
    const uint64_t stop = std::min<uint64_t>(file_base, data_end >= 3 ? data_end - 3 : 0);
    for (uint64_t p = start; p < stop; ++p) {
        const uint32_t hv = hash4(h + idx(p), m.hash_bits);
        m.prev[uint32_t(p) & kWindowMask] = m.head[hv];
        m.head[hv] = uint32_t(p) + 1;
    }
}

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

}  // namespace zup
