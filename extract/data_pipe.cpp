/*
 * Moves an entry's bytes from the archive reader to the decoder and on to the chosen output,
 * keeping progress figures and checksums on the way. A caller picks the source, output and
 * deciphering and sets the packed size, then either the decoder pulls through read and pushes
 * through write, or copy_stored joins the two directly. Both directions end in the keep-alive
 * step, so a long entry still notices a cancelled run. Failures come back as a short or negative
 * read, and callers learn of damage by comparing the CRC afterwards.
 */
#include "extract/data_pipe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "base/crc32.h"
#include "crypt/key_derivation.h"
#include "extract/volume.h"
#include "platform/clock.h"
#include "support/errors.h"
#include "support/frontend.h"

namespace zup {

namespace {
constexpr int kStoredChunk = 0x10000;
}

void check_cancel_and_pump() {
    static bool started = false;
    static uint32_t first_tick = 0;
    const uint32_t now = platform::tick_count();
    if (!started) {
        started = true;
        first_tick = now;
        return;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x60 gives
    // 0x70, 112 ms.
    if (now - first_tick <= 100) return;
    Frontend* ui = frontend();
    if (ui == nullptr) return;
    if (!ui->running()) {
        set_exit_code(kExitUserBreak);
        fatal_error(kExitUserBreak);
    }
    ui->pump_one_message();
}

DataPipe::DataPipe() : decryptor_(std::make_unique<Aes128Decryptor>()) {}
DataPipe::~DataPipe() = default;

void DataPipe::reset() {
    source = nullptr;
    destination = nullptr;
    remaining_packed = 0;
    progress_on = true;
    test = false;
    skip_crc = false;
    service_header = nullptr;
    command = 0;
    continues_next_volume = false;
    volume_switch_failed = false;
    archive_length = 0;
    packed_read = 0;
    unpacked_written = 0;
    // Both CRCs start with all bits set; callers compare the complement of the unpacked one with
    // the header's value.
    unpacked_crc = 0xFFFFFFFF;
    packed_crc = 0xFFFFFFFF;
    decrypt_version_ = 0;
    memory_ = nullptr;
    memory_left_ = memory_pos_ = 0;
    growing_ = nullptr;
    growing_limit_ = 0;
}

void DataPipe::set_files(ArchiveReader* new_source, DiskFile* new_destination) {
    if (new_source != nullptr) source = new_source;
    if (new_destination != nullptr) destination = new_destination;
}

void DataPipe::set_growing_output(std::vector<uint8_t>* out, size_t limit) {
    growing_ = out;
    growing_limit_ = limit;
}

void DataPipe::set_memory_output(uint8_t* buffer, size_t size) {
    memory_ = buffer;
    memory_left_ = size;
    memory_pos_ = 0;
}

void DataPipe::set_encryption(int version, const Secret* password, bool newer_key, const uint8_t* salt) {
    decrypt_version_ = set_up_decryption(*decryptor_, version, password, newer_key, salt);
}

int DataPipe::read(uint8_t* buffer, int size) {
    int delivered = 0;
    while (size > 0) {
        int n = size;
        // A negative remainder counts as nothing left, so the read asks for 0 bytes.
        if (remaining_packed < n) n = static_cast<int>(remaining_packed < 0 ? 0 : remaining_packed);
        if (source == nullptr || !source->is_open()) return -1;
        const int32_t got = n > 0 ? source->read(buffer + delivered, static_cast<uint32_t>(n)) : 0;
        if (got < 0) return -1;
        // Looked up again each round, since a volume switch may have moved the reader to a
        // continuation block.
        const FileBlock& header = service_header != nullptr ? *service_header : source->file_block();
        if ((header.head.flags & kFileSplitAfter) != 0) packed_crc = crc32_update(packed_crc, buffer + delivered, got);
        packed_read += got;
        remaining_packed -= got;
        delivered += got;
        size -= got;
        // The rest of the request is filled from the next volume: with 100 bytes wanted and 40
        // left here, the next round asks for 60.
        if (remaining_packed == 0 && continues_next_volume) {
            if (!switch_volume(*source, this, set_progress, command)) {
                volume_switch_failed = true;
                return -1;
            }
            continue;
        }
        break;
    }
    if (progress_on && source != nullptr)
        if (Frontend* ui = frontend()) {
            const int64_t at = source->cur_block_pos() + packed_read;
            ui->show_set_progress(set_progress.total(), set_progress.done(at));
            ui->show_progress(static_cast<uint64_t>(archive_length), static_cast<uint64_t>(at));
        }
    // Deciphering works on whole 16-byte blocks, so 20 delivered bytes are processed as 32; the
    // buffer needs room up to that multiple.
    if (decrypt_version_ != 0 && delivered > 0) decryptor_->decrypt_in_place(buffer, (delivered + 15) & ~15);
    check_cancel_and_pump();
    return delivered;
}

void DataPipe::write(const uint8_t* data, size_t size) {
    if (growing_ != nullptr) {
        // As with a fixed buffer, a chunk that does not fit is dropped whole.
        const size_t at = growing_->size();
        // The vector must not already be longer than the limit, or this unsigned difference wraps.
        if (size <= growing_limit_ - at) {
            growing_->resize(at + size);
            std::memcpy(growing_->data() + at, data, size);
        }
    } else if (memory_ != nullptr) {
        // A chunk that does not fit is dropped whole.
        if (size <= memory_left_) {
            std::memcpy(memory_ + memory_pos_, data, size);
            memory_pos_ += size;
            memory_left_ -= size;
        }
    } else if (!test && destination != nullptr) {
        destination->write(data, static_cast<uint32_t>(size));
    }
    // Dropped chunks are counted and checksummed too, so a matching CRC alone does not prove the
    // memory output complete.
    unpacked_written += static_cast<int64_t>(size);
    if (!skip_crc) unpacked_crc = crc32_update(unpacked_crc, data, size);
    check_cancel_and_pump();
}

void DataPipe::copy_stored(int64_t size) {
    std::vector<uint8_t>& buffer = stored_buffer_;
    if (buffer.size() != size_t(kStoredChunk)) buffer.resize(kStoredChunk);
    // A negative size (only from a damaged header) copies nothing; the CRC check reports it.
    int64_t remaining = size < 0 ? 0 : size;
    // Runs until the packed data ends, not until the size is reached: 32 packed bytes for a size
    // of 20 write 20 and drop 12 of padding.
    for (;;) {
        const int got = read(buffer.data(), kStoredChunk);
        if (got <= 0) break;
        const int64_t n = got < remaining ? got : remaining;
        write(buffer.data(), static_cast<size_t>(n));
        remaining -= n;
    }
}

}  // namespace zup
