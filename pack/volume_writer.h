// Lays the blocks out over volumes and hands them to the output: the stub before the first
// volume, a marker and main block at the start of each, files split across volumes where one
// is full, and an end block at the end of each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/block_sink.h"
#include "pack/packer.h"
#include "pack/spool.h"

namespace zup {

class VolumeWriter {
public:
    VolumeWriter(const PackOptions& options, const BlockSink& sink, PackOutput& output)
        : options_(options), sink_(sink), output_(output) {}

    // One file or folder block: base's fields, data its packed bytes (null for none).
    bool add(const ArchiveEntry& base, Spool* data);
    bool add_comment(const ArchiveEntry& entry);
    // Ends the last volume.
    bool finish();

    // Whether a call failed because a spool could not be read back (else the output failed).
    bool read_failed() const { return read_failed_; }

private:
    // Room kept for the end block (enciphered: salt and one unit).
    static constexpr uint64_t kEndReserve = 8 + 16;
    static constexpr uint64_t kMinPart = 64;
    static constexpr uint64_t kVolumeOverhead = kMarkerSize + kMainBlockSize;

    bool write(const uint8_t* data, size_t size);
    // count bytes of data from offset: into the check crc, or to the volume.
    bool copy(Spool& data, uint64_t offset, uint64_t count, uint32_t* crc, bool to_volume);
    bool start_volume();
    bool end_volume(bool more);
    bool next_volume() { return end_volume(true) && start_volume(); }

    const PackOptions& options_;
    const BlockSink& sink_;
    PackOutput& output_;
    std::vector<uint8_t> buffer_;
    size_t volumes_ = 0;
    uint64_t written_ = 0;  // in the current volume
    uint64_t volume_start_ = 0;
    bool started_ = false;
    bool read_failed_ = false;
};

}  // namespace zup
