// The order of a solid stream by content: files that share much of their text packed next to
// each other, wherever their names sort, so that LZ finds one in the other within its window.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zup {

// A file's content in brief (one-permutation min-hash): every 8-byte run of the file is hashed,
// the top 6 bits of the hash pick one of 64 bins and each bin keeps the least of the other 32
// bits that fell into it. Two files that share a fraction J of their distinct 8-byte runs agree
// in about J of the bins that either of them filled.
constexpr size_t kSketchBins = 64;
using ContentSketch = std::array<uint32_t, kSketchBins>;
constexpr uint32_t kEmptyBin = 0xFFFFFFFFu;

// Builds the sketch of a file read in pieces of any size.
class ContentSketcher {
public:
    ContentSketcher() { bins_.fill(kEmptyBin); }
    void add(const uint8_t* data, size_t size);
    const ContentSketch& sketch() const { return bins_; }

private:
    ContentSketch bins_;
    uint64_t last_ = 0;  // the last 8 bytes seen, the newest in the top byte
    uint64_t seen_ = 0;
};

// How many of the 64 bins two sketches agree in (bins both left empty do not count).
int sketch_similarity(const ContentSketch& a, const ContentSketch& b);

// Reorders files so that each is followed by the one most like it that is not placed yet, as
// long as one is alike enough; else the order goes on with the first file not yet placed.
// order: the files in the order to keep where no likeness is found; sketch_of[k] is the
// sketch of order[k] or null (too short, unreadable: the file keeps its place among those
// left). Who is like whom is found through bands of two bins that the files share, so that
// the cost grows with the number of files, not with its square. The result depends only on
// the order and the sketches.
std::vector<size_t> chain_by_likeness(const std::vector<size_t>& order,
                                      const std::vector<const ContentSketch*>& sketch_of);

}  // namespace zup
