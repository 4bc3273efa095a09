#include "codec/lz/huff_table.h"

namespace zup {

namespace {

// Code length of a left-justified value: the smallest L in 1..14 with v < limit[L], else 15.
// limit[15] is never consulted, so values beyond the assigned codes take 15 bits.
int code_length(const HuffTable& table, uint32_t v, int from) {
    for (int length = from; length < 15; ++length) {
        if (v < table.limit[length]) return length;
    }
    return 15;
}

uint32_t symbol_at(const HuffTable& table, int length, uint32_t v) {
    const uint32_t index =
        table.first_index[length] + ((v - table.limit[length - 1]) >> (16 - length));
    return table.symbols[index >= table.symbol_count ? 0 : index];
}

}  // namespace

void build_huff_table(HuffTable& table, const uint8_t* lengths, uint32_t count) {
    if (count > HuffTable::kMaxSymbols) count = HuffTable::kMaxSymbols;
    uint32_t count_of[16] = {};
    for (uint32_t i = 0; i < count; ++i) ++count_of[lengths[i] & 15];
    for (uint32_t i = 0; i < HuffTable::kMaxSymbols; ++i) table.symbols[i] = 0;

    count_of[0] = 0;
    table.limit[0] = 0;
    table.first_index[0] = 0;
    uint32_t fill[16] = {};
    uint32_t n = 0;
    for (int length = 1; length < 16; ++length) {
        n = 2 * (n + count_of[length]);
        const uint32_t limit = n << (15 - length);
        table.limit[length] = limit > 0xFFFF ? 0xFFFF : limit;
        table.first_index[length] = table.first_index[length - 1] + count_of[length - 1];
        fill[length] = table.first_index[length];
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int length = lengths[i] & 15;
        if (length != 0) table.symbols[fill[length]++] = uint16_t(i);
    }
    table.symbol_count = count;

    // The limits grow with the length, so the quick entries are filled one length at a time.
    // A code of length L covers 2^(kQuickBits - L) entries in a row, aligned to that count (the
    // limits are multiples of 2^(16 - L)), so each code is looked up once and its run filled:
    // small files read five tables each, and the entries were most of their decoding.
    constexpr int kShift = 16 - HuffTable::kQuickBits;
    uint32_t q = 0;
    for (int length = 1; length <= HuffTable::kQuickBits; ++length) {
        const uint32_t run = 1u << (HuffTable::kQuickBits - length);
        while (q < (1u << HuffTable::kQuickBits) && (q << kShift) < table.limit[length]) {
            const uint32_t entry = (uint32_t(length) << 16) | symbol_at(table, length, q << kShift);
            const uint32_t end = (q | (run - 1)) + 1;
            for (; q < end; ++q) table.quick[q] = entry;
        }
    }
    for (; q < (1u << HuffTable::kQuickBits); ++q) table.quick[q] = 0;
}

uint32_t decode_long_code(const HuffTable& table, uint32_t v) {
    const int length = code_length(table, v, HuffTable::kQuickBits + 1);
    return (uint32_t(length) << 16) | symbol_at(table, length, v);
}

}  // namespace zup
