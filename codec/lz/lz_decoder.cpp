#include "codec/lz/lz_decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "base/always_inline.h"
#include "base/out_of_memory.h"
#include "codec/lz/lz_format.h"
#include "codec/lz/match_copy.h"

namespace zup {

namespace {

using lz29::kDist;
using lz29::kLengthBase;
using lz29::kLengthBits;
using lz29::kShortDistBase;
using lz29::kShortDistBits;

// Main alphabet.
constexpr uint32_t kSymEndOfBlock = lz29::kSymEndOfBlock;
constexpr uint32_t kSymFilter = lz29::kSymFilter;
constexpr uint32_t kSymRepeatLast = lz29::kSymRepeatLast;
constexpr uint32_t kSymRepeatDist = lz29::kSymRepeatDist;
constexpr uint32_t kSymShortMatch = lz29::kSymShortMatch;
constexpr uint32_t kSymNewMatch = lz29::kSymNewMatch;

// Table sizes of a block, in the order their lengths are sent.
constexpr uint32_t kMainSize = lz29::kMainSymbols;
constexpr uint32_t kDistSize = lz29::kDistSymbols;
constexpr uint32_t kLowDistSize = lz29::kLowDistSymbols;
constexpr uint32_t kRepLenSize = lz29::kRepLenSymbols;
constexpr uint32_t kBitLenSize = lz29::kBitLenSymbols;
constexpr uint32_t kLowDistRepeat = lz29::kLowDistRepeat;

// The bit input of the LZ loop. Up to 63 bits wait in a register, the next one at bit 63, so a
// peek is one shift and each symbol's lookup no longer waits on a load from the buffer. A refill
// ORs in the next eight bytes big-endian: the bits past `count` already hold those bytes' values,
// so OR-ing them again changes nothing. Afterwards at least 56 bits are held. Loads may reach
// eight bytes past the consumed position; the reader's zeroed slack covers them.
class FastBits {
public:
    explicit FastBits(const BitCursor& c) : buffer_(c.buffer), pos_(c.pos) {
        refill();
        skip_bits(c.bit);
    }
    void refill() {
        uint64_t v;
        std::memcpy(&v, buffer_ + pos_, 8);
        bits_ |= __builtin_bswap64(v) >> count_;
        pos_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    uint32_t peek16() const { return uint32_t(bits_ >> 48); }
    void skip_bits(int n) {
        bits_ <<= n;
        count_ -= n;
    }
    // n in 1..16.
    uint32_t read_bits(int n) {
        const uint32_t v = uint32_t(bits_ >> (64 - n));
        skip_bits(n);
        return v;
    }
    // Bits consumed from the start of the buffer.
    int64_t consumed() const { return int64_t(pos_) * 8 - count_; }
    BitCursor cursor() const { return {buffer_, int32_t(consumed() >> 3), int32_t(consumed() & 7)}; }

private:
    const uint8_t* buffer_;
    int32_t pos_;
    int count_ = 0;
    uint64_t bits_ = 0;
};

// A match length from its slot: the slot's base, the bias of the symbol's kind (3 for a new
// match, 2 for a recent distance) and the slot's extra bits.
ZUP_ALWAYS_INLINE uint32_t read_match_length(FastBits& in, uint32_t slot, uint32_t bias) {
    uint32_t length = kLengthBase[slot] + bias;
    if (kLengthBits[slot] > 0) length += in.read_bits(kLengthBits[slot]);
    return length;
}

// The four recent distances, newest first: a new distance pushes the oldest out.
ZUP_ALWAYS_INLINE void push_distance(uint32_t (&recent)[4], uint32_t distance) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
}

// Recent distance k, moved to the front.
ZUP_ALWAYS_INLINE uint32_t take_recent_distance(uint32_t (&recent)[4], uint32_t k) {
    const uint32_t distance = recent[k];
    for (uint32_t i = k; i > 0; --i) recent[i] = recent[i - 1];
    recent[0] = distance;
    return distance;
}

// Far matches are never shorter than 4 (0x2000 on) or 5 (0x40000 on) bytes.
ZUP_ALWAYS_INLINE uint32_t far_match_length(uint32_t length, uint32_t distance) {
    if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
    }
    return length;
}

}  // namespace

// The distance of a new match: a slot with extra bits; the low four bits of long distances have
// their own table, whose repeat symbol reuses the last low bits for this and the next 15 matches.
template <class Bits>
ZUP_ALWAYS_INLINE uint32_t LzDecoder::LowDistance::read(const HuffTable& table, Bits& in) {
    if (repeats > 0) {
        --repeats;
        return last;
    }
    const uint32_t low = decode_symbol(table, in);
    if (low == kLowDistRepeat) {
        repeats = 15;
        return last;
    }
    last = low;
    return low;
}

LzDecoder::LzDecoder(PackedIo* io) : io_(io), input_(io) {}

LzDecoder::~LzDecoder() {
    reset_filters();
    std::free(window_);
}

void LzDecoder::setup_window() {
    if (window_ == nullptr) {
        window_ = static_cast<uint8_t*>(std::calloc(kWindowSize, 1));
        if (window_ == nullptr) out_of_memory();
    }
    init_state(false);
}

void LzDecoder::run(int method, bool solid) {
    if (method != 29 && method != 36) return;
    if (window_ == nullptr) setup_window();
    decode_file(solid);
}

void LzDecoder::init_state(bool solid) {
    if (!solid) {
        tables_read_ = false;
        std::memset(old_dist_, 0, sizeof(old_dist_));
        last_dist_ = last_length_ = 0;
        std::memset(old_lengths_, 0, sizeof(old_lengths_));
        unp_pos_ = wr_pos_ = 0;
        ppm_escape_ = 2;
        reset_filters();
    }
    input_.reset();
    written_size_ = 0;
}

// The work between two symbols, on the members (the loop saves its locals before and loads them
// after): more input when the loop has reached the border, a flush when the window has little
// room left, and in a PPM block its next step instead of an LZ symbol.
LzDecoder::BetweenSymbols LzDecoder::between_symbols() {
    // The loop's test, consumed bits >= (border + 1) * 8, on the byte position.
    if (input_.pos() > input_.read_border() && !input_.refill_input()) return BetweenSymbols::kEnd;
    if (wr_pos_ != unp_pos_ && ((wr_pos_ - unp_pos_) & kWindowMask) < kFlushRoom) {
        flush_window();
        if (written_size_ > dest_size_) return BetweenSymbols::kStop;
    }
    if (block_type_ == BlockType::kPpm) {
        return decode_ppm_step() ? BetweenSymbols::kDone : BetweenSymbols::kEnd;
    }
    return BetweenSymbols::kLz;
}

void LzDecoder::decode_file(bool solid) {
    init_state(solid);
    if (!input_.refill_input()) return;
    if ((!solid || !tables_read_) && !read_tables()) return;

    // The loop works on locals: a byte stored through uint8_t* may alias any member, so members
    // would be reloaded after every literal. They go back to the members (save) before every call
    // that uses them, and come back (load) after it.
    uint8_t* const w = window_;
    FastBits in(input_.cursor());
    uint32_t unp = unp_pos_;
    uint32_t wr = wr_pos_;
    // The loop goes on while the consumed position is at most read_border.
    int64_t border_bits = (int64_t(input_.read_border()) + 1) * 8;
    const auto save = [&]() __attribute__((always_inline)) {
        input_.set_cursor(in.cursor());
        // Literals may have taken unp to the window end itself: the same position as 0.
        unp_pos_ = unp & kWindowMask;
    };
    const auto load = [&]() __attribute__((always_inline)) {
        in = FastBits(input_.cursor());
        unp = unp_pos_;
        wr = wr_pos_;
        border_bits = (int64_t(input_.read_border()) + 1) * 8;
    };
    // A match copied here unless it wraps around the window end or reaches unwritten output;
    // copy_match handles those.
    const auto match = [&](uint32_t length, uint32_t distance) __attribute__((always_inline)) {
        const uint32_t src = (unp - distance) & kWindowMask;
        if (unp + length <= kWindowSize && src + length <= kWindowSize && src != unp &&
            (wr == unp || ((wr - unp) & kWindowMask) > length)) [[likely]] {
            copy_match_bytes(w, unp, src, length);
            unp += length;
        } else {
            save();
            copy_match(length, distance);
            load();
        }
    };

    for (;;) {
        unp &= kWindowMask;
        if (in.consumed() >= border_bits || (wr != unp && ((wr - unp) & kWindowMask) < kFlushRoom) ||
            block_type_ == BlockType::kPpm) [[unlikely]] {
            save();
            const BetweenSymbols next = between_symbols();
            load();
            if (next == BetweenSymbols::kEnd) break;
            if (next == BetweenSymbols::kStop) return;
            if (next == BetweenSymbols::kDone) continue;
        }

        // A symbol with everything it reads takes at most 15 + 5 bits, then a distance 15 + 14
        // + 15: a refill here and one before the distance keep enough bits at hand.
        in.refill();
        uint32_t symbol = decode_symbol(main_table_, in);
        if (symbol < 256) {
            // Up to two more symbols share the checks above and the refill: the checks left at
            // least kFlushRoom free bytes and 30 bytes before the border, and 56 bits cover three
            // symbols plus the length bits of a match (the repeat path refills again).
            w[unp++] = uint8_t(symbol);
            if (unp > kWindowSize - 2) continue;
            symbol = decode_symbol(main_table_, in);
            if (symbol < 256) {
                w[unp++] = uint8_t(symbol);
                symbol = decode_symbol(main_table_, in);
                if (symbol < 256) {
                    w[unp++] = uint8_t(symbol);
                    continue;
                }
            }
        }
        if (symbol >= kSymNewMatch) {
            // New match: length slot, then a distance slot with extra bits; the low four bits of
            // long distances have their own table.
            uint32_t length = read_match_length(in, symbol - kSymNewMatch, 3);
            in.refill();
            const uint32_t dist_slot = decode_symbol(dist_table_, in);
            uint32_t distance = kDist.base[dist_slot] + 1;
            const int bits = kDist.bits[dist_slot];
            if (bits > 0) {
                if (dist_slot <= 9) {
                    distance += in.read_bits(bits);
                } else {
                    if (bits > 4) distance += in.read_bits(bits - 4) << 4;
                    distance += low_dist_.read(low_dist_table_, in);
                }
            }
            length = far_match_length(length, distance);
            push_distance(old_dist_, distance);
            last_dist_ = distance;
            last_length_ = length;
            match(length, distance);
            continue;
        }
        if (symbol == kSymEndOfBlock) {
            save();
            const bool more = read_end_of_block();
            load();
            if (!more) break;
            continue;
        }
        if (symbol == kSymFilter) {
            save();
            const bool more = read_filter_record();
            load();
            if (!more) break;
            continue;
        }
        if (symbol == kSymRepeatLast) {
            if (last_length_ != 0) match(last_length_, last_dist_);
            continue;
        }
        if (symbol < kSymShortMatch) {
            const uint32_t distance = take_recent_distance(old_dist_, symbol - kSymRepeatDist);
            in.refill();
            const uint32_t length = read_match_length(in, decode_symbol(rep_len_table_, in), 2);
            last_dist_ = distance;
            last_length_ = length;
            match(length, distance);
            continue;
        }
        // Short match of length 2.
        const uint32_t slot = symbol - kSymShortMatch;
        uint32_t distance = kShortDistBase[slot] + 1u;
        distance += in.read_bits(kShortDistBits[slot]);
        push_distance(old_dist_, distance);
        last_dist_ = distance;
        last_length_ = 2;
        match(2, distance);
    }
    save();
    flush_window();
}

// One PPM character, or an escape: escape + 0 new block header, + 2 end of file, + 3 filter
// record, + 4 match (3-byte distance, 1-byte length), + 5 run of the last byte; any other code
// stands for the escape byte itself.
bool LzDecoder::decode_ppm_step() {
    // Plain characters straight into the window, as many as fit before the main loop must
    // flush (it flushes when less than kFlushRoom is free) and before the window wraps.
    // A filter block still waiting for its end can hold the flush back; then one character,
    // as before the run.
    const uint32_t free_room = wr_pos_ == unp_pos_ ? kWindowSize : (wr_pos_ - unp_pos_) & kWindowMask;
    const uint32_t room = free_room >= kFlushRoom ? free_room - kFlushRoom + 1 : 1;
    const uint32_t max = std::min(room, kWindowSize - unp_pos_);
    uint32_t stored = 0;
    const int c = ppm_.decode_run(window_ + unp_pos_, max, ppm_escape_, input_.read_border(), stored);
    unp_pos_ += stored;
    if (c < 0) return false;
    if (c == PpmDecoder::kRunLimit) return true;
    const int code = ppm_.decode_char();
    switch (code) {
        case 0:
            return read_tables();
        case -1:
        case 2:
            return false;
        case 3:
            return read_filter_record_ppm();
        case 4: {
            uint32_t distance = 0;
            for (int i = 0; i < 3; ++i) {
                const int byte = ppm_.decode_char();
                if (byte < 0) return false;
                distance = (distance << 8) | uint32_t(byte);
            }
            const int length = ppm_.decode_char();
            if (length < 0) return false;
            copy_match(uint32_t(length) + 32, distance + 2);
            return true;
        }
        case 5: {
            const int length = ppm_.decode_char();
            if (length < 0) return false;
            copy_match(uint32_t(length) + 4, 1);
            return true;
        }
        default:
            window_[unp_pos_++] = uint8_t(c);
            return true;
    }
}

void LzDecoder::copy_match(uint32_t length, uint32_t distance) {
    uint32_t dst = unp_pos_ &= kWindowMask;
    // The main loop keeps kFlushRoom bytes free, but a match may be longer (260 bytes in LZ,
    // 287 in PPM): flush first so that the match never reaches unwritten output. Without this
    // a match ending exactly at wr_pos would make a full window look empty.
    if (wr_pos_ != dst && ((wr_pos_ - dst) & kWindowMask) <= length) {
        flush_window();
        dst = unp_pos_ & kWindowMask;
    }
    uint8_t* const w = window_;
    const uint32_t src = (dst - distance) & kWindowMask;
    unp_pos_ = (dst + length) & kWindowMask;
    if (src == dst) return;  // a distance of the window size copies each byte onto itself

    if (dst + length <= kWindowSize && src + length <= kWindowSize) {
        copy_match_bytes(w, dst, src, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        w[(dst + i) & kWindowMask] = w[(src + i) & kWindowMask];
    }
}

// Symbol 256: 1 = new tables follow (decoding goes on); 0x = end of file, x = 1 when the next
// file of a solid stream brings new tables.
bool LzDecoder::read_end_of_block() {
    if (input_.read_bits(1)) {
        tables_read_ = false;
        return read_tables();
    }
    tables_read_ = input_.read_bits(1) == 0;
    return false;
}

// Block header, byte aligned. Bit 15: PPM block (the PPM model reads its own header from this
// byte). Otherwise bit 14: lengths are deltas against the previous set; then 20 four-bit lengths
// of the bit-length code (15 + 4-bit n: n = 0 is length 15, else n + 2 zero lengths), then 404
// code lengths in that code: 0..15 length (added to the previous set modulo 16), 16/17 repeat
// the previous length 3 + 3 bits / 11 + 7 bits times, 18/19 as many zeros.
bool LzDecoder::read_tables() {
    if (input_.pos() > input_.read_top() - 25 && !input_.refill_input()) return false;
    input_.align_to_byte();
    const uint32_t header = input_.peek16();
    if (header & 0x8000) {
        block_type_ = BlockType::kPpm;
        return ppm_.init_model(input_, ppm_escape_);
    }
    block_type_ = BlockType::kLz;
    low_dist_ = LowDistance();
    if ((header & 0x4000) == 0) std::memset(old_lengths_, 0, sizeof(old_lengths_));
    input_.skip_bits(2);

    uint8_t bit_lengths[kBitLenSize];
    for (uint32_t i = 0; i < kBitLenSize;) {
        const uint32_t length = input_.read_bits(4);
        if (length == 15) {
            uint32_t zeros = input_.read_bits(4);
            if (zeros == 0) {
                bit_lengths[i++] = 15;
            } else {
                for (zeros += 2; zeros > 0 && i < kBitLenSize; --zeros) bit_lengths[i++] = 0;
            }
        } else {
            bit_lengths[i++] = uint8_t(length);
        }
    }
    build_huff_table(bitlen_table_, bit_lengths, kBitLenSize);

    uint8_t lengths[kTableSize];
    for (uint32_t i = 0; i < kTableSize;) {
        if (input_.pos() > input_.read_top() - 5 && !input_.refill_input()) return false;
        const uint32_t code = decode_symbol(bitlen_table_, input_);
        if (code < 16) {
            lengths[i] = uint8_t((code + old_lengths_[i]) & 15);
            ++i;
        } else if (code < 18) {
            // Nothing precedes the first length: only a damaged stream repeats it.
            if (i == 0) return false;
            uint32_t n = code == 16 ? input_.read_bits(3) + 3 : input_.read_bits(7) + 11;
            for (; n > 0 && i < kTableSize; --n, ++i) lengths[i] = lengths[i - 1];
        } else {
            uint32_t n = code == 18 ? input_.read_bits(3) + 3 : input_.read_bits(7) + 11;
            for (; n > 0 && i < kTableSize; --n) lengths[i++] = 0;
        }
    }
    tables_read_ = true;
    if (input_.pos() > input_.read_top()) return false;

    build_huff_table(main_table_, lengths, kMainSize);
    build_huff_table(dist_table_, lengths + kMainSize, kDistSize);
    build_huff_table(low_dist_table_, lengths + kMainSize + kDistSize, kLowDistSize);
    build_huff_table(rep_len_table_, lengths + kMainSize + kDistSize + kLowDistSize, kRepLenSize);
    std::memcpy(old_lengths_, lengths, kTableSize);
    return true;
}

}  // namespace zup
