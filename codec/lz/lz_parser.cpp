#include <algorithm>
#include <iterator>

#include "codec/lz/lz_pack_impl.h"

namespace zup {

using namespace lz_pack;

namespace {

constexpr size_t kTokensPerBlock = 0x20000;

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

}  // namespace zup
