// Canonical Huffman decoding tables of the LZ stream. Code lengths are 4-bit values (0 = symbol
// absent); codes are assigned in order of length, then of symbol value.
#pragma once
#include <cstdint>

#include "codec/lz/bit_reader.h"

namespace zup {

struct HuffTable {
    // The largest alphabet: the main table's 299 symbols.
    static constexpr uint32_t kMaxSymbols = 299;
    // Codes of up to kQuickBits bits decode with one lookup; longer ones walk `limit`.
    static constexpr int kQuickBits = 10;

    uint32_t symbol_count = 0;
    // limit[L]: exclusive upper bound of the left-justified 16-bit code values of length <= L,
    // clamped to 0xFFFF; limit[0] = 0.
    uint32_t limit[16] = {};
    // first_index[L]: index in `symbols` of the first symbol of length L.
    uint32_t first_index[16] = {};
    // Symbols of non-zero length, by length and then by value; unused entries are 0.
    uint16_t symbols[kMaxSymbols] = {};
    // Indexed by the top kQuickBits bits of the peeked value:
    //   bits 0-15  symbol
    //   bits 16-19 code length (1..kQuickBits); an entry of 0 means "longer code, search"
    // The entry gives exactly what the limit search gives, because every limit of a length up to
    // kQuickBits is a multiple of 2^(16 - kQuickBits) (or 0xFFFF, above any peeked value).
    uint32_t quick[1u << kQuickBits] = {};
};

// Builds `table` from `count` code lengths (count <= HuffTable::kMaxSymbols; only the low four
// bits of each length byte count).
void build_huff_table(HuffTable& table, const uint8_t* lengths, uint32_t count);

// (length << 16) | symbol of a code longer than kQuickBits, from the peeked value v.
uint32_t decode_long_code(const HuffTable& table, uint32_t v);

// Decodes one symbol and consumes its code bits (Reader: a BitReader or the LZ loop's own bit
// buffer). The lowest of the 16 peeked bits is ignored; a code value outside the assigned codes
// yields symbols[0] once its index passes symbol_count.
template <class Reader>
inline uint32_t decode_symbol(const HuffTable& table, Reader& reader) {
    const uint32_t v = reader.peek16() & 0xFFFE;
    uint32_t entry = table.quick[v >> (16 - HuffTable::kQuickBits)];
    if (entry == 0) [[unlikely]]
        entry = decode_long_code(table, v);
    reader.skip_bits(int(entry >> 16));
    return entry & 0xFFFF;
}

}  // namespace zup
