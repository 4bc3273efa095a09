// Bit input of the version-29 decoder. Bits are taken most significant first: the first bit of
// the stream is bit 7 of buffer[0].
#pragma once
#include <cstdint>
#include <cstring>

#include "codec/packed_io.h"

namespace zup {

// A read position as a plain value, for the LZ loop's own bit buffer: it takes the reader's
// position on entry and hands it back around every call that reads through the reader.
struct BitCursor {
    const uint8_t* buffer;
    int32_t pos;
    int32_t bit;
};

class BitReader {
public:
    static constexpr int32_t kBufferSize = 0x8000;
    // peek16 loads four bytes at pos without a bounds test; the zeroed slack keeps reads at the
    // last positions (and a few bytes past read_top or past a loaded record) inside the
    // allocation.
    static constexpr int32_t kSlack = 64;

    BitReader();
    ~BitReader();
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    // Puts up to kBufferSize bytes at the front of the buffer and rewinds (filter records, byte
    // code); the reader is never refilled afterwards.
    void load(const uint8_t* data, int32_t size);

    // The next 16 bits, not consumed: one big-endian 32-bit load instead of three byte loads.
    uint32_t peek16() const {
        uint32_t v;
        std::memcpy(&v, buffer_ + pos_, 4);
        v = __builtin_bswap32(v);
        return (v >> (16 - bit_)) & 0xFFFF;
    }
    void skip_bits(int n) {
        bit_ += n;
        pos_ += bit_ >> 3;
        bit_ &= 7;
    }
    void align_to_byte() { skip_bits((8 - bit_) & 7); }
    // Bits consumed since the start of the buffer (records and byte code test their end with it).
    int64_t bit_position() const { return int64_t(pos_) * 8 + bit_; }
    uint32_t read_bits(int n) {
        const uint32_t v = peek16() >> (16 - n);
        skip_bits(n);
        return v;
    }
    BitCursor cursor() const { return {buffer_, pos_, bit_}; }
    void set_cursor(const BitCursor& c) {
        pos_ = c.pos;
        bit_ = c.bit;
    }

    uint8_t* buffer() { return buffer_; }
    int32_t pos() const { return pos_; }
    int32_t bit() const { return bit_; }
    void set_pos(int32_t pos) { pos_ = pos; }

protected:
    // Zeroes the buffer from `from` on (the slack included), where it may hold bytes: beyond
    // dirty_ it is zero already. A refill of a few bytes then clears a few, not 32 KiB.
    void clear_from(int32_t from) {
        if (dirty_ > from) std::memset(buffer_ + from, 0, size_t(dirty_ - from));
        dirty_ = from;
    }
    void mark_written(int32_t end) {
        if (end > dirty_) dirty_ = end;
    }

    uint8_t* buffer_;
    int32_t pos_ = 0;
    int32_t bit_ = 0;
    // Every byte at or past dirty_ is zero.
    int32_t dirty_ = 0;
};

// The LZ decoder's input: a BitReader refilled from the packed data.
class LzInput : public BitReader {
public:
    explicit LzInput(PackedIo* io = nullptr) : io_(io) {}

    void set_io(PackedIo* io) { io_ = io; }
    void reset() {
        pos_ = bit_ = 0;
        read_top_ = 0;
        read_border_ = -30;
        ended_ = false;
    }

    // False only on a read error or when pos has already run past read_top.
    bool refill_input();

    // Byte fetch of the PPM range decoder, on the same buffer. A refill that cannot move the
    // position back (pos already past read_top) would let a long PPM run walk off the buffer:
    // the position then stops at the buffer end and zeros are returned; the decoder's position
    // test ends the file there.
    uint8_t next_ppm_byte() {
        if (pos_ > 0x7FE2) {
            refill_input();
            if (pos_ >= kBufferSize) return 0;
        }
        return buffer_[pos_++];
    }

    int32_t read_top() const { return read_top_; }
    int32_t read_border() const { return read_border_; }

private:
    PackedIo* io_;
    int32_t read_top_ = 0;
    int32_t read_border_ = -30;
    // The packed data ended: the refills near a file's end (one per symbol of its last 30
    // bytes) ask no more.
    bool ended_ = false;
};

}  // namespace zup
