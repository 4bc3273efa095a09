// Between the archive and the decoder: packed bytes of the current entry come out of read
// (deciphered, across volume boundaries), unpacked bytes go into write (to the output file, a
// memory buffer, or nowhere when testing) with their CRC-32 kept on the way.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include <string>

#include "archive/block_format.h"
#include "codec/packed_io.h"
#include "extract/volume.h"

namespace zup {

class ArchiveReader;
class DiskFile;
class Aes128Decryptor;
class Secret;

class DataPipe final : public PackedIo {
public:
    DataPipe();
    ~DataPipe();
    DataPipe(const DataPipe&) = delete;
    DataPipe& operator=(const DataPipe&) = delete;

    void reset();
    // Sets whichever is given.
    void set_files(ArchiveReader* source, DiskFile* destination);
    void set_memory_output(uint8_t* buffer, size_t size);
    // Output appended to out as it comes, up to limit bytes: memory follows the data, never a
    // size a header declares.
    void set_growing_output(std::vector<uint8_t>* out, size_t limit);
    // version 0 or an empty password: no deciphering.
    void set_encryption(int version, const Secret* password, bool newer_key, const uint8_t* salt);

    int read(uint8_t* buffer, int size) override;
    void write(const uint8_t* data, size_t size) override;
    // Copies a stored entry of the given unpacked size.
    void copy_stored(int64_t size);

    // Per-entry state, set by the extraction driver and the volume switch.
    ArchiveReader* source = nullptr;
    DiskFile* destination = nullptr;
    int64_t remaining_packed = 0;
    bool progress_on = true;
    bool test = false;
    bool skip_crc = false;
    // When set, its flag 0x0002 decides whether the packed CRC is kept.
    FileBlock* service_header = nullptr;
    char command = 0;
    bool continues_next_volume = false;
    bool volume_switch_failed = false;
    int64_t archive_length = 0;
    // The set-wide figures given after each read (beside the volume's own): told by the
    // extraction driver when it opens an archive and by the volume switch.
    SetProgress set_progress;
    int64_t packed_read = 0;
    int64_t unpacked_written = 0;
    uint32_t unpacked_crc = 0xFFFFFFFF;
    uint32_t packed_crc = 0xFFFFFFFF;

    size_t memory_written() const { return memory_pos_; }

private:
    // The copy buffer of stored files, kept from file to file: a fresh 64 KiB block per small
    // file was mapped and unmapped each time.
    std::vector<uint8_t> stored_buffer_;
    std::unique_ptr<Aes128Decryptor> decryptor_;
    int decrypt_version_ = 0;
    uint8_t* memory_ = nullptr;
    size_t memory_left_ = 0;
    size_t memory_pos_ = 0;
    std::vector<uint8_t>* growing_ = nullptr;
    size_t growing_limit_ = 0;
};

// The keep-alive step after every read and write: after the first 100 ms of the process, a run
// that is no longer going ends here with code 255; otherwise one waiting event is handled.
void check_cancel_and_pump();

}  // namespace zup
