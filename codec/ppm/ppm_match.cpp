#include "codec/ppm/ppm_match.h"

#include <algorithm>
#include <cstring>

namespace zup {

namespace {

constexpr uint64_t kWindowSize = 1u << 22;
// The decoder writes its window out once fewer than this many bytes are free before a
// character; a longer match must not run into bytes still unwritten.
constexpr uint64_t kFlushRoom = 260;

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

PpmMatchFinder::PpmMatchFinder(uint32_t min_length)
    : min_length_(std::clamp(min_length, kMinLength, kMaxLength)),
      table_(size_t(kWays) << kHashBits, 0) {}

void PpmMatchFinder::reset() {
    if (all_used_) {
        std::fill(table_.begin(), table_.end(), 0u);
    } else {
        for (uint32_t bucket : used_) std::fill_n(&table_[size_t(bucket) * kWays], kWays, 0u);
    }
    used_.clear();
    all_used_ = false;
    history_.clear();
    base_ = file_start_ = inserted_ = last_end_ = 0;
    last_distance_ = 0;
}

void PpmMatchFinder::start_file(const uint8_t* data, size_t size) {
    const uint64_t end = base_ + history_.size();
    // Drop history out of reach, in large steps so that many small files cost no copying.
    if (history_.size() > 2 * kWindowSize) {
        const size_t drop = history_.size() - kWindowSize;
        history_.erase(history_.begin(), history_.begin() + ptrdiff_t(drop));
        base_ += drop;
    }
    history_.insert(history_.end(), data, data + size);
    file_start_ = end;
}

uint32_t PpmMatchFinder::bucket_of(uint64_t chain_pos) const {
    const uint8_t* p = history_.data() + (chain_pos - base_);
    uint64_t h = load64(p) * 0x9E3779B97F4A7C15ull;
    h = (h ^ load64(p + 8)) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ load64(p + 16)) * 0x165667B19E3779F9ull;
    h = (h ^ load64(p + 24)) * 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> (64 - kHashBits));
}

void PpmMatchFinder::insert_up_to(uint64_t chain_pos) {
    const uint64_t end = base_ + history_.size();
    if (end < kHashWindow) return;
    const uint64_t stop = std::min(chain_pos, end - kHashWindow + 1);
    inserted_ = std::max(inserted_, base_);
    for (; inserted_ < stop; ++inserted_) {
        const uint32_t bucket = bucket_of(inserted_);
        if (!all_used_) {
            if (used_.size() < (size_t(1) << kHashBits) / 8)
                used_.push_back(bucket);
            else
                all_used_ = true;
        }
        uint32_t* ways = &table_[size_t(bucket) * kWays];
        std::memmove(ways + 1, ways, (kWays - 1) * sizeof(uint32_t));
        ways[0] = uint32_t(inserted_);
    }
}

uint32_t PpmMatchFinder::match_length(uint64_t at, uint32_t distance, uint32_t limit) const {
    const uint8_t* a = history_.data() + (at - base_);
    const uint8_t* b = a - distance;
    uint32_t n = 0;
    // Byte order matters only when the match overlaps itself; forward comparison equals the
    // decoder's forward copy either way.
    while (n + 8 <= limit && load64(a + n) == load64(b + n)) n += 8;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

PpmMatchFinder::Match PpmMatchFinder::find(size_t pos, uint32_t max_length) {
    const uint64_t at = file_start_ + pos;
    insert_up_to(at);
    const uint64_t end = base_ + history_.size();
    const uint32_t limit = uint32_t(std::min<uint64_t>({max_length, kMaxLength, end - at}));
    Match best;
    if (limit < kMinLength) return best;
    const uint64_t reach = std::min<uint64_t>(at - base_, kMaxDistance);

    // The previous distance first: a long repeat goes on at the same distance, and the model
    // soon predicts a distance it has coded before.
    // Right after a match its distance is cheap enough for any length.
    if (last_distance_ >= kMinDistance && last_distance_ <= reach) {
        const uint32_t n = match_length(at, last_distance_, limit);
        if (n >= (at == last_end_ ? kMinLength : min_length_)) best = {last_distance_, n};
    }
    if (best.length < limit && limit >= min_length_) {
        const uint32_t* ways = &table_[size_t(bucket_of(at)) * kWays];
        for (int i = 0; i < kWays; ++i) {
            // Table entries hold the low 32 bits of a position; the bytes are compared anyway.
            const uint32_t distance = uint32_t(at) - ways[i];
            if (distance < kMinDistance || distance > reach || distance == best.distance) continue;
            const uint8_t* a = history_.data() + (at - base_);
            if (best.length != 0 && a[best.length] != a[int64_t(best.length) - int64_t(distance)])
                continue;
            const uint32_t n = match_length(at, distance, limit);
            if (n >= min_length_ && n > best.length) {
                best = {distance, n};
                if (n == limit) break;
            }
        }
    }
    if (best.length != 0) {
        last_distance_ = best.distance;
        last_end_ = at + best.length;
    }
    return best;
}

bool ppm_encode_file_matched(PpmEncoder& encoder, PpmMatchFinder* finder, const uint8_t* data,
                             size_t size, const PpmMatchOptions& options, bool continue_model,
                             std::vector<uint8_t>& out) {
    PpmPartState state;
    return ppm_encode_part(encoder, finder, data, size, options, continue_model, true, true, state, out);
}

bool ppm_encode_part(PpmEncoder& encoder, PpmMatchFinder* finder, const uint8_t* data, size_t size,
                     const PpmMatchOptions& options, bool continue_model, bool first, bool last,
                     PpmPartState& state, std::vector<uint8_t>& out) {
    if (first) {
        // The escape costs two characters where the byte itself occurs: take the rarest byte,
        // but keep the chain's escape while it is as rare, since a model that has seen the
        // escape codes predicts them well.
        size_t counts[256] = {};
        for (size_t i = 0; i < size; ++i) ++counts[data[i]];
        const bool new_model = !continue_model || !encoder.has_model();
        int escape = int(std::min_element(counts, counts + 256) - counts);
        if (!new_model && counts[encoder.escape()] <= counts[escape]) escape = -1;
        if (!encoder.begin_block(&out, new_model, options.order, options.memory_mib, escape))
            return false;
        state.unflushed = 0;
    } else {
        // The coder appends to the vector the block began with.
        encoder.continue_into(&out);
    }

    const bool matching = finder != nullptr && options.min_match != 0;
    if (matching) finder->start_file(data, size);
    // Bytes of this file the decoder has not written out yet: it flushes all of them at the end
    // of each file and whenever fewer than kFlushRoom bytes of its window are free.
    uint64_t unflushed = state.unflushed;
    for (size_t i = 0; i < size;) {
        if (unflushed != 0 && kWindowSize - unflushed < kFlushRoom) unflushed = 0;
        if (matching) {
            // A match filling the free room exactly would make the full window look empty.
            const uint64_t room = kWindowSize - unflushed - 1;
            const PpmMatchFinder::Match m =
                finder->find(i, uint32_t(std::min<uint64_t>(room, PpmMatchFinder::kMaxLength)));
            if (m.length != 0) {
                encoder.put_match(m.distance, m.length);
                i += m.length;
                unflushed += m.length;
                continue;
            }
        }
        encoder.put_literal(data[i]);
        ++i;
        ++unflushed;
    }
    state.unflushed = unflushed;
    if (last) encoder.end_file();
    return encoder.ok();
}

}  // namespace zup
