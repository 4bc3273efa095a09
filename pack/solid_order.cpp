#include "pack/solid_order.h"

#include <algorithm>
#include <cstring>

namespace zup {

namespace {

// Bins of 64 that two files must agree in to be put side by side: a fifth of their 8-byte runs
// shared, which a library's archive and its shared object reach. (The tree corpus at -m5
// --solid: 32.62 MB with 8, 32.60 with 10, 32.59 with 12, 32.62 with 16.)
constexpr int kAlike = 12;
// The bands: bins 2b and 2b+1. Two files that agree in a fifth of their bins share one of the
// 32 bands with a chance of 1 - (1 - 1/25)^32, 73%; in a third, 97%.
constexpr size_t kBands = kSketchBins / 2;
// Of the files that share a band with one, those nearest to it in the given order are looked
// at, so that a band thousands of files share costs no more than a few.
constexpr size_t kBandReach = 8;
// The most alike files kept for each, best first.
constexpr size_t kNeighbours = 16;

uint64_t mix(uint64_t h) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

struct BandEntry {
    uint64_t key;
    uint32_t at;    // position in the given order
    uint32_t band;
    bool operator<(const BandEntry& o) const { return key != o.key ? key < o.key : at < o.at; }
};

uint64_t band_key(const ContentSketch& s, size_t band) {
    return mix((uint64_t(s[2 * band]) << 32 | s[2 * band + 1]) * 0x9E3779B97F4A7C15ull + band);
}

bool band_empty(const ContentSketch& s, size_t band) {
    return s[2 * band] == kEmptyBin && s[2 * band + 1] == kEmptyBin;
}

}  // namespace

void ContentSketcher::add(const uint8_t* data, size_t size) {
    const auto take = [this](uint64_t run) {
        const uint64_t h = mix(run * 0x9E3779B97F4A7C15ull);
        uint32_t& bin = bins_[h >> 58];
        bin = std::min(bin, uint32_t(h));
    };
    // The runs that began in an earlier piece, a byte at a time.
    size_t i = 0;
    for (; i < size && i < 7; ++i) {
        last_ = last_ >> 8 | uint64_t(data[i]) << 56;
        if (++seen_ >= 8) take(last_);
    }
    // Those wholly in this piece (the register read little-endian, as last_ holds them).
    for (; i < size; ++i) {
        uint64_t run = 0;
        std::memcpy(&run, data + i - 7, 8);
        take(run);
    }
    if (size > 7) {
        seen_ += size - 7;
        std::memcpy(&last_, data + size - 8, 8);
    }
}

int sketch_similarity(const ContentSketch& a, const ContentSketch& b) {
    int same = 0;
    for (size_t i = 0; i < kSketchBins; ++i) same += a[i] == b[i] && a[i] != kEmptyBin;
    return same;
}

std::vector<size_t> chain_by_likeness(const std::vector<size_t>& order,
                                      const std::vector<const ContentSketch*>& sketch_of) {
    const size_t n = order.size();
    std::vector<BandEntry> bands;
    for (size_t at = 0; at < n; ++at) {
        if (!sketch_of[at]) continue;
        for (uint32_t b = 0; b < kBands; ++b)
            if (!band_empty(*sketch_of[at], b)) bands.push_back({band_key(*sketch_of[at], b), uint32_t(at), b});
    }
    std::sort(bands.begin(), bands.end());
    constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    std::vector<uint32_t> slot(n * kBands, kNoSlot);  // where each file's bands went
    for (size_t j = 0; j < bands.size(); ++j) slot[bands[j].at * kBands + bands[j].band] = uint32_t(j);

    // Each file's most alike, best first and among equals the first in the given order.
    std::vector<uint32_t> neighbours, first(n + 1, 0);
    std::vector<std::pair<int, uint32_t>> found;  // (-likeness, position)
    std::vector<uint32_t> seen;
    for (size_t at = 0; at < n; ++at) {
        first[at] = uint32_t(neighbours.size());
        if (!sketch_of[at]) continue;
        const ContentSketch& own = *sketch_of[at];
        seen.clear();
        for (size_t b = 0; b < kBands; ++b) {
            const uint32_t j = slot[at * kBands + b];
            if (j == kNoSlot) continue;
            const uint64_t key = bands[j].key;
            for (size_t k = j; k > 0 && j - k < kBandReach && bands[k - 1].key == key; --k) seen.push_back(bands[k - 1].at);
            for (size_t k = j + 1; k < bands.size() && k - j <= kBandReach && bands[k].key == key; ++k) seen.push_back(bands[k].at);
        }
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        found.clear();
        for (uint32_t other : seen) {
            const int likeness = sketch_similarity(own, *sketch_of[other]);
            if (likeness >= kAlike) found.emplace_back(-likeness, other);
        }
        const size_t keep = std::min(found.size(), kNeighbours);
        std::partial_sort(found.begin(), found.begin() + ptrdiff_t(keep), found.end());
        for (size_t k = 0; k < keep; ++k) neighbours.push_back(found[k].second);
    }
    first[n] = uint32_t(neighbours.size());
    std::vector<BandEntry>().swap(bands);
    std::vector<uint32_t>().swap(slot);

    // (Going on instead from the last file placed that still has an unplaced neighbour, so that
    // a family of alike files is placed whole, was 0.14% larger on the tree corpus: it puts a
    // file after one that has left the window and takes it from among files of its kind.)
    std::vector<size_t> out;
    out.reserve(n);
    std::vector<bool> placed(n, false);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start]) continue;
        size_t at = start;
        while (at != n) {
            placed[at] = true;
            out.push_back(order[at]);
            const size_t from = at;
            at = n;
            for (uint32_t k = first[from]; k < first[from + 1] && at == n; ++k)
                if (!placed[neighbours[k]]) at = neighbours[k];
        }
    }
    return out;
}

}  // namespace zup
