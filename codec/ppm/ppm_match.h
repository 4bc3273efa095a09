// Long repeats in PPM streams: a PPM model predicts well only what is still in its recent
// contexts, so stretches repeated far apart (licences, boilerplate) are sent as PPM match codes
// (escape 4: distance 2 .. 16M, length 32 .. 287) instead of byte by byte.
//
// The decoder copies a match from its 4 MiB window and does not feed the copied bytes to the
// model; the escape, the code and the four distance and length characters go through the
// model like any other character. So the encoder only has to code those six characters and
// skip the copied bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/ppm/ppm_encoder.h"

namespace zup {

// Finds repeats of at least min_length bytes over everything seen in one solid chain, as far
// back as the decoder's window reaches.
class PpmMatchFinder {
public:
    static constexpr uint32_t kMinLength = 32;
    static constexpr uint32_t kMaxLength = 287;
    static constexpr uint32_t kMinDistance = 2;
    // The window is 4 MiB; a distance of exactly the window size would copy each byte onto
    // itself, which some decoders may not expect.
    static constexpr uint32_t kMaxDistance = (1u << 22) - 1;

    explicit PpmMatchFinder(uint32_t min_length = kMinLength);
    PpmMatchFinder(const PpmMatchFinder&) = delete;
    PpmMatchFinder& operator=(const PpmMatchFinder&) = delete;

    // Starts a new chain: nothing seen before is referred to, and the matches found are those
    // of a new finder (so that the packed bytes do not depend on what it packed before). Only
    // the buckets used since the last reset are cleared, so that small files cost little.
    void reset();
    // Starts the next file of the chain: its bytes follow the previous files' in the history.
    void start_file(const uint8_t* data, size_t size);

    struct Match {
        uint32_t distance = 0;
        uint32_t length = 0;  // 0: none
    };
    // The longest repeat at offset pos of the current file, at most max_length bytes and never
    // past the file's end. Offsets must not go backwards; every byte before pos counts as seen.
    Match find(size_t pos, uint32_t max_length);

private:
    static constexpr int kHashBits = 20;
    static constexpr int kWays = 4;
    static constexpr uint32_t kHashWindow = 32;

    void insert_up_to(uint64_t chain_pos);
    uint32_t bucket_of(uint64_t chain_pos) const;
    uint32_t match_length(uint64_t at, uint32_t distance, uint32_t limit) const;

    uint32_t min_length_;
    std::vector<uint8_t> history_;  // bytes from chain position base_ on, the current file last
    uint64_t base_ = 0;
    uint64_t file_start_ = 0;
    uint64_t inserted_ = 0;  // positions below this are in the table
    std::vector<uint32_t> table_;  // kWays chain positions (low 32 bits) per bucket, newest first
    std::vector<uint32_t> used_;   // buckets written since the last reset, while few
    bool all_used_ = false;        // too many to list: clear the whole table
    uint32_t last_distance_ = 0;
    uint64_t last_end_ = 0;  // where the last match ended
};

struct PpmMatchOptions {
    int order = 8;
    int memory_mib = 64;
    // Shortest repeat sent as a match; 0 codes every byte through the model.
    uint32_t min_match = PpmMatchFinder::kMinLength;
};

// ppm_encode_file with long repeats sent as match codes. finder follows the chain: the caller
// resets it (or makes a new one) whenever a new (non-solid) chain starts. With continue_model the escape byte
// of the previous file stays while it is still among the rarest bytes, so that the model keeps
// what it learnt about the codes after it.
bool ppm_encode_file_matched(PpmEncoder& encoder, PpmMatchFinder* finder, const uint8_t* data,
                             size_t size, const PpmMatchOptions& options, bool continue_model,
                             std::vector<uint8_t>& out);

// The same for a file given in consecutive pieces: first starts the file (its escape byte is
// chosen from the first piece), last ends it. Each call appends the coded bytes to out; state
// carries what must persist between the pieces of one file.
struct PpmPartState {
    uint64_t unflushed = 0;
};
bool ppm_encode_part(PpmEncoder& encoder, PpmMatchFinder* finder, const uint8_t* data, size_t size,
                     const PpmMatchOptions& options, bool continue_model, bool first, bool last,
                     PpmPartState& state, std::vector<uint8_t>& out);

}  // namespace zup
