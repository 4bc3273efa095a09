#include "codec/lz/bit_reader.h"

#include <algorithm>
#include <cstdlib>

#include "base/out_of_memory.h"

namespace zup {

BitReader::BitReader() {
    buffer_ = static_cast<uint8_t*>(std::calloc(kBufferSize + kSlack, 1));
    if (buffer_ == nullptr) out_of_memory();
}

BitReader::~BitReader() { std::free(buffer_); }

void BitReader::load(const uint8_t* data, int32_t size) {
    if (size > kBufferSize) size = kBufferSize;
    if (size < 0) size = 0;
    if (size > 0) std::memcpy(buffer_, data, size);
    mark_written(size);
    clear_from(size);
    pos_ = bit_ = 0;
}

bool LzInput::refill_input() {
    int32_t remaining = read_top_ - pos_;
    if (remaining < 0) return false;
    if (pos_ > 0x4000) {
        if (remaining > 0) std::memmove(buffer_, buffer_ + pos_, remaining);
        pos_ = 0;
        read_top_ = remaining;
    }
    int got = 0;
    const int32_t want = (kBufferSize - read_top_) & ~15;
    if (want > 0 && io_ != nullptr && !ended_) {
        got = io_->read(buffer_ + read_top_, want);
        ended_ = got == 0;
    }
    if (got > 0) {
        // Deciphering works on whole 16-byte units: it may have written up to the next one.
        mark_written(read_top_ + std::min((got + 15) & ~15, want));
        read_top_ += got;
    }
    // Bytes past read_top are never data: keep them zero so that peeks beyond it are stable.
    clear_from(read_top_);
    read_border_ = read_top_ - 30;
    return got != -1;
}

}  // namespace zup
