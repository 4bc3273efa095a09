// The compression state of one worker: an LZ packer or a PPM model with its match finder, one at
// a time, carried from file to file along a solid chain; and the check of what it packed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/lz/lz_compress.h"
#include "codec/ppm/ppm_encoder.h"
#include "codec/ppm/ppm_match.h"
#include "pack/packer.h"
#include "pack/spool.h"
#include "pack/verify.h"

namespace zup {

// Pieces a file is read and packed in. A whole number of filter blocks, so that the blocks of a
// long file lie as in one piece; four times this is the most input a worker holds.
constexpr size_t kPieceSize = 16 * 0x3A000;

// The PPM order, memory and shortest match the options ask for (0 there: the level's choice).
PpmMatchOptions ppm_options_for(const PackOptions& options);
// Whether the decoder takes this order and memory.
bool valid_ppm_options(int order, int memory_mib);

// Whether data looks like text (for --ppm=auto): no zero bytes, hardly any control characters.
bool looks_like_text(const uint8_t* data, size_t size);

class Compressor {
public:
    explicit Compressor(const PackOptions& options);
    ~Compressor();

    void new_chain() { chain_started_ = false; }

    // Starts a file: whether it continues the chain (the solid flag).
    bool begin_file(bool use_ppm);

    // Packs the next piece of the file into out. False when the PPM model failed.
    bool pack(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out);

    // Whether the LZ packer filtered any block of the file.
    bool filtered() const { return filtered_; }

    // Two buffers of a piece each, for the piece being packed and the one read ahead.
    std::vector<uint8_t>& piece_buffer(int which);

    // Decodes the file just packed (data as stored in the spool) on the state of the stream it
    // continues, and compares it with the input's size and CRC.
    bool verify(Spool& data, const SpoolWriter& writer, uint64_t size, uint32_t crc, std::string& error);

private:
    const PackOptions& options_;
    std::unique_ptr<PackVerifier> verifier_;
    std::vector<uint8_t> pieces_[2];
    PpmMatchOptions ppm_;
    PpmPartState ppm_state_;
    std::unique_ptr<PpmEncoder> ppm_encoder_;
    std::unique_ptr<PpmMatchFinder> ppm_matches_;
    std::unique_ptr<LzPacker> lz_;
    bool chain_started_ = false;
    bool chain_ppm_ = false;
    bool continues_ = false;
    bool use_ppm_ = false;
    bool first_ = true;
    bool filtered_ = false;
};

}  // namespace zup
