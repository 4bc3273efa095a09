// One input file packed by a worker, as it waits for the writer: the header fields and the data
// as stored.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/compressor.h"
#include "pack/packer.h"
#include "pack/spool.h"

namespace zup {

struct PackedFile {
    ArchiveEntry entry;
    std::unique_ptr<Spool> data;
    bool ppm = false;
    bool filtered = false;
    std::string error;
};

// The message for an input or temporary file that failed, with the reason the system gave for
// the call that just failed (errno is set to 0 before those calls, so a stale one is not shown).
std::string io_failure(const std::string& what);

// Reads a piece: as many bytes as the buffer holds unless the input ends.
bool read_piece(PackInput& input, std::vector<uint8_t>& buffer, size_t& size);

// The block of a folder.
ArchiveEntry folder_entry(const PackItem& item);

// Packs one file with the worker's compressor (stored when the options ask for level 0, or
// when it does not shrink outside a solid chain). chosen_ppm: the plan's choice for --ppm=budget.
// cancelled is polled between pieces.
PackedFile pack_one(const PackItem& item, const PackOptions& options, const PackOpener& open, Compressor& compressor,
                    const FileSalt& salt, bool chosen_ppm, const std::function<bool()>& cancelled);

}  // namespace zup
