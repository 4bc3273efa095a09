// Native code of the seven standard filters and of our x86-64 filter. Each works on the machine
// memory as the filter program would: the block at address 0, its length in R4, the file position
// of the block in R6.
// Results must be bit-exact: the extracted file is checked by CRC.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "codec/filters/filter_machine.h"
#include "codec/filters/x64_fields.h"

namespace zup {

namespace {

constexpr uint32_t kOutputAddress = FilterMachine::kGlobalAddress + FilterMachine::kGlobalBlockAddress;
constexpr uint32_t kOutputSize = FilterMachine::kGlobalAddress + FilterMachine::kGlobalBlockLength;
// In-place filters need the block below the global area; filters that write their output after
// the block need twice the block below it.
constexpr uint32_t kInPlaceLimit = 0x3C000;
constexpr uint32_t kCopyLimit = 0x1E000;


// A field the encoder made absolute: 0 <= a < 0x1000000 was target - here, a negative a whose
// sum with here stays non-negative was target - here - 0x1000000. Other values were left as
// they were. here is the file position of the field.
inline void x86_field(uint8_t* field, uint32_t here) {
    constexpr int32_t kFileSize = 0x1000000;
    const int32_t a = int32_t(load_le32(field));
    if (a < 0) {
        if (int32_t(uint32_t(a) + here) >= 0) store_le32(field, uint32_t(a) + kFileSize);
    } else if (a < kFileSize) {
        store_le32(field, uint32_t(a) - here);
    }
}

// x86 CALL (E8) and JMP (E9) targets were made absolute by the encoder; turn them back into
// relative ones.
void x86_filter(uint8_t* mem, uint32_t size, uint32_t offset, bool with_jumps) {
    if (size >= kInPlaceLimit) return;
    // Eight bytes at a time while none is a marker: a byte equal to the marker becomes zero
    // after the XOR, and the lowest byte the zero test flags is always a true zero. With jumps,
    // setting bit 0 makes E8 and E9 both E9.
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t pattern = (with_jumps ? 0xE9 : 0xE8) * ones;
    const uint64_t set = with_jumps ? ones : 0;
    uint32_t pos = 0;
    while (pos + 4 < size) {
        if (pos + 8 <= size) {
            const uint64_t x = (load_le64(mem + pos) | set) ^ pattern;
            const uint64_t found = (x - ones) & ~x & (0x80 * ones);
            if (found == 0) {
                pos += 8;
                continue;
            }
            pos += uint32_t(__builtin_ctzll(found)) >> 3;
            if (pos + 4 >= size) break;
        }
        const uint8_t marker = mem[pos++];
        if (marker != 0xE8 && !(with_jumps && marker == 0xE9)) continue;
        x86_field(mem + pos, pos + offset);
        pos += 4;
    }
}

// Our x86-64 filter: E8 fields and RIP-relative displacements (x64_fields.h), each translated
// as an E8 field.
void x64_filter(uint8_t* mem, uint32_t size, uint32_t offset) {
    if (size >= kInPlaceLimit) return;
    uint32_t pos = 0;
    while (const uint32_t field = x64_next_field(mem, size, pos)) {
        x86_field(mem + field, field + offset);
        pos = field + 4;
    }
}

// Bit fields of an IA-64 bundle, numbered little-endian from the bundle's first byte.
uint32_t get_bits(const uint8_t* bundle, uint32_t bit, uint32_t count) {
    return (load_le32(bundle + bit / 8) >> (bit & 7)) & ((1u << count) - 1);
}
void set_bits(uint8_t* bundle, uint32_t bit, uint32_t count, uint32_t value) {
    const uint32_t mask = ((1u << count) - 1) << (bit & 7);
    const uint32_t word = load_le32(bundle + bit / 8);
    store_le32(bundle + bit / 8, (word & ~mask) | ((value << (bit & 7)) & mask));
}

void ia64_filter(uint8_t* mem, uint32_t size, uint32_t offset) {
    // Which of the three instruction slots may hold a branch, by template (values 16..31).
    static constexpr uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    if (size >= kInPlaceLimit) return;
    uint32_t bundle = offset >> 4;
    for (uint32_t pos = 0; pos + 21 < size; pos += 16, ++bundle) {
        const int32_t t = int32_t(mem[pos] & 0x1F) - 16;
        if (t < 0 || kSlotMasks[t] == 0) continue;
        for (uint32_t slot = 0; slot < 3; ++slot) {
            if ((kSlotMasks[t] & (1u << slot)) == 0) continue;
            const uint32_t p = 41 * slot + 5;
            // Opcode 5 in bits 37..40 of the slot: a branch with a 20-bit bundle offset.
            if (get_bits(mem + pos, p + 37, 4) != 5) continue;
            const uint32_t target = get_bits(mem + pos, p + 13, 20);
            set_bits(mem + pos, p + 13, 20, (target - bundle) & 0xFFFFF);
        }
    }
}

// Channels were stored one after the other, each as differences of successive bytes.
void delta_filter(uint8_t* mem, uint32_t size, uint32_t channels) {
    store_le32(mem + kOutputAddress, size);
    if (size >= kCopyLimit) return;
    // Channels at or beyond the block size produce nothing; stopping there keeps a huge count
    // from spinning.
    if (channels > size) channels = size;
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t d = size + c; d < 2 * size; d += channels) {
            prev = uint8_t(prev - mem[src++]);
            mem[d] = prev;
        }
    }
}

void rgb_filter(uint8_t* mem, uint32_t size, uint32_t r0, uint32_t r1) {
    store_le32(mem + kOutputAddress, size);
    if (size >= kCopyLimit) return;
    const int64_t width = int32_t(r0 - 3);
    const int64_t pos_r = int32_t(r1);
    const int64_t length = size;
    // Registers set by a damaged record could point the predictor or the colour pass outside the
    // machine memory; such a block is left as it is.
    if (width < 0 && 2 * length - 1 - width >= FilterMachine::kMemorySize) return;
    if (pos_r < 0 && length + pos_r < 0) return;

    uint8_t* dest = mem + size;
    uint32_t src = 0;
    for (int64_t c = 0; c < 3; ++c) {
        uint32_t prev = 0;
        for (int64_t i = c; i < length; i += 3) {
            const int64_t up = i - width;
            uint32_t predicted = prev;
            if (up >= 3) {
                const int32_t upper = dest[up];
                const int32_t left = dest[up - 3];
                const int32_t guess = int32_t(prev) + upper - left;
                const int32_t pa = std::abs(guess - int32_t(prev));
                const int32_t pb = std::abs(guess - upper);
                const int32_t pc = std::abs(guess - left);
                if (pa <= pb && pa <= pc) {
                    predicted = prev;
                } else if (pb <= pc) {
                    predicted = uint32_t(upper);
                } else {
                    predicted = uint32_t(left);
                }
            }
            prev = (predicted - mem[src++]) & 0xFF;
            dest[i] = uint8_t(prev);
        }
    }
    // Red and blue were stored as differences to green.
    for (int64_t i = pos_r; i < length - 2; i += 3) {
        const uint8_t green = dest[i + 1];
        dest[i] = uint8_t(dest[i] + green);
        dest[i + 2] = uint8_t(dest[i + 2] + green);
    }
}

void audio_filter(uint8_t* mem, uint32_t size, uint32_t channels) {
    store_le32(mem + kOutputAddress, size);
    if (size >= kCopyLimit) return;
    if (channels > size) channels = size;
    uint8_t* dest = mem + size;
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t prev = 0;
        int32_t prev_delta = 0;
        int32_t d1 = 0, d2 = 0, d3 = 0;
        int32_t k1 = 0, k2 = 0, k3 = 0;
        uint32_t errors[7] = {};
        uint32_t n = 0;
        for (uint32_t i = c; i < size; i += channels, ++n) {
            d3 = d2;
            d2 = prev_delta - d1;
            d1 = prev_delta;
            const uint32_t sum = uint32_t(int32_t(8 * prev) + k1 * d1 + k2 * d2 + k3 * d3);
            const uint32_t predicted = (sum >> 3) & 0xFF;
            const uint32_t b = mem[src++];
            const uint32_t out = (predicted - b) & 0xFF;
            dest[i] = uint8_t(out);
            prev_delta = int8_t(uint8_t(out - prev));
            prev = out;

            const int32_t d = int32_t(int8_t(uint8_t(b))) * 8;
            errors[0] += uint32_t(std::abs(d));
            errors[1] += uint32_t(std::abs(d - d1));
            errors[2] += uint32_t(std::abs(d + d1));
            errors[3] += uint32_t(std::abs(d - d2));
            errors[4] += uint32_t(std::abs(d + d2));
            errors[5] += uint32_t(std::abs(d - d3));
            errors[6] += uint32_t(std::abs(d + d3));
            if ((n & 31) == 0) {
                uint32_t best = 0;
                for (uint32_t j = 1; j < 7; ++j) {
                    if (errors[j] < errors[best]) best = j;
                }
                std::memset(errors, 0, sizeof(errors));
                switch (best) {
                    case 1: if (k1 >= -16) --k1; break;
                    case 2: if (k1 < 16) ++k1; break;
                    case 3: if (k2 >= -16) --k2; break;
                    case 4: if (k2 < 16) ++k2; break;
                    case 5: if (k3 >= -16) --k3; break;
                    case 6: if (k3 < 16) ++k3; break;
                    default: break;
                }
            }
        }
    }
}

// Byte 2 escapes the next byte: 2 2 is a 2, 2 x is x - 32 (a capital letter).
void case_escape_filter(uint8_t* mem, uint32_t size) {
    if (size >= kCopyLimit) return;
    uint32_t src = 0;
    uint32_t dst = size;
    while (src < size) {
        uint8_t b = mem[src++];
        if (b == 2) {
            b = mem[src++];
            if (b != 2) b = uint8_t(b - 32);
        }
        mem[dst++] = b;
    }
    store_le32(mem + kOutputSize, dst - size);
    store_le32(mem + kOutputAddress, size);
}

}  // namespace

void FilterMachine::run_standard_filter(uint32_t kind) {
    uint8_t* mem = memory_;
    const uint32_t size = regs_[4];
    const uint32_t offset = regs_[6];
    switch (kind) {
        case kFilterX86Call:
        case kFilterX86CallJump:
            x86_filter(mem, size, offset, kind == kFilterX86CallJump);
            break;
        case kFilterIa64Branch:
            ia64_filter(mem, size, offset);
            break;
        case kFilterDelta:
            delta_filter(mem, size, regs_[0]);
            break;
        case kFilterRgbImage:
            rgb_filter(mem, size, regs_[0], regs_[1]);
            break;
        case kFilterAudio:
            audio_filter(mem, size, regs_[0]);
            break;
        case kFilterCaseEscape:
            case_escape_filter(mem, size);
            break;
        case kFilterX64:
            x64_filter(mem, size, offset);
            break;
        default:
            break;
    }
}

}  // namespace zup
