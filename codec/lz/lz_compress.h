// LZ packing of whole files into version-29 streams: hash-chain matching (levels 1-3) or a
// binary tree of the window's suffixes (levels 4 and 5) over the 4 MiB window, lazy evaluation
// (levels 1-3) or a parse priced by the expected code lengths (levels 4 and 5; at 5 each range is
// parsed again priced by its block's own counts), blocks ended where a table set pays, all match
// kinds, and x86 / delta filters chosen per file.
// Files of a solid archive continue one stream: window, recent distances, tables and filter
// numbers carry over exactly as the decoder keeps them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/lz/lz_encoder.h"

namespace zup {

constexpr int kLzLevelFastest = 1;
constexpr int kLzLevelBest = 5;

struct LzPackStats {
    uint32_t x86_blocks = 0;  // both x86 filters and the x86-64 one
    uint32_t x64_blocks = 0;  // of them, the x86-64 filter's
    uint32_t delta_blocks = 0;
    uint32_t delta_channels = 0;
};

class LzPacker {
public:
    LzPacker();
    ~LzPacker();
    LzPacker(const LzPacker&) = delete;
    LzPacker& operator=(const LzPacker&) = delete;

    // Packs one file at level 1 (fastest) .. 5 (best). With solid, the stream of the previous
    // call goes on; otherwise a new stream starts. Returns the file's packed bytes.
    std::vector<uint8_t> pack_file(const uint8_t* data, size_t size, int level, bool solid,
                                   bool use_filters = true);
    // The same for a file given in consecutive pieces, so that only a window's worth of it is
    // held: first starts the file (solid as above), last ends it. Returns the packed bytes
    // finished so far; their concatenation equals the file's packed data.
    std::vector<uint8_t> pack_part(const uint8_t* data, size_t size, int level, bool solid, bool first,
                                   bool last, bool use_filters = true);

    // Whether a file's tables stay for the next file of the stream (a solid archive): the next
    // one then sends a table set of its own only where it pays. Small files of a solid stream
    // otherwise carry a table set each.
    void set_keep_tables(bool keep) { keep_tables_ = keep; }

    // What the last file did with filters.
    const LzPackStats& stats() const { return stats_; }

    // The token writer underneath, e.g. for a PPM encoder to insert its blocks.
    LzEncoder& encoder() { return enc_; }

private:
    struct Impl;
    LzEncoder enc_;
    std::unique_ptr<Impl> impl_;
    LzPackStats stats_;
    bool keep_tables_ = false;
};

// One-shot: a non-solid stream for one buffer.
std::vector<uint8_t> lz_compress(const uint8_t* data, size_t size, int level);

}  // namespace zup
