/*
 * Turns symbol counts or given code lengths into bit prices; both routes end in derive(), since
 * the per-length prices are sums cached from len_ and go stale when it changes.
 */
#include "codec/lz/lz_prices.h"

#include <algorithm>
#include <iterator>

namespace zup {

namespace lz_pack {

void TokenPrices::reset() {
    std::fill(std::begin(freq_), std::end(freq_), 0u);
    counted_ = 0;
    since_rebuild_ = 0;
    next_rebuild_ = 256;
    fresh_ = true;
}

void TokenPrices::set_lengths(const uint8_t* lengths) {
    for (int i = 0; i < kTableLengths; ++i) len_[i] = lengths[i] ? lengths[i] : 24;
    derive();
    // Keeps a later prepare() from replacing these lengths with ones built from freq_.
    fresh_ = false;
}

void TokenPrices::set_block(const uint32_t* freq) {
    std::copy(freq, freq + kTableLengths, freq_);
    rebuild(kBlockWeight);
    fresh_ = false;
}

void TokenPrices::rebuild(uint32_t weight) {
    // Every symbol priced as if it had been seen once more: an unseen one stays possible.
    uint32_t f[kTableLengths];
    // With weight 8, a count of 3 becomes 25 against 1 for an unseen symbol.
    for (int i = 0; i < kTableLengths; ++i) f[i] = freq_[i] * weight + 1;
    LzEncoder::fresh_lengths(f, len_);
    derive();
}

void TokenPrices::derive() {
    for (uint32_t lv = 0; lv < 256; ++lv) {
        const int ls = length_slot(lv);
        match_len_[lv] = len_[kSymNewMatch + ls] + kLengthBits[ls];
        // Leaves out the symbol that picks the recent distance; repeat() adds it.
        rep_len_[lv] = len_[kRepBase + ls] + kLengthBits[ls];
    }
}

}  // namespace lz_pack

}  // namespace zup
