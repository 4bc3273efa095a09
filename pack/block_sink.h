// How the blocks after the main block reach a volume: as ArchiveWriter wrote them or, with
// enciphered headers, each header as 8 bytes of salt and the header enciphered in 16-byte units
// (the data after a header is stored as it is).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/block_format.h"
#include "crypt/key_derivation.h"
#include "pack/packer.h"

namespace zup {

class BlockSink {
public:
    // Draws the headers' salt from random, and derives their key, when the headers are
    // enciphered.
    BlockSink(const PackOptions& options, const PackRandom& random);

    // Bytes a block of this header size takes in the volume.
    size_t stored_header_size(size_t head_size) const;

    // Appends one block (header and data as ArchiveWriter wrote it) to out.
    void put(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) const;

private:
    std::array<uint8_t, kFileSaltSize> salt_{};
    DerivedKey key_;
    bool cipher_ready_ = false;
};

}  // namespace zup
