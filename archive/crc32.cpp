/*
 * Computes CRC-32 with tables built at compile time, and derives the 16-bit header check from it.
 * The update function neither presets nor inverts the register, so data may be fed in pieces, each
 * result passed to the next call. header_crc16 does both steps itself.
 */
#include "archive/crc32.h"

#include <array>

namespace zup {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slicing-by-8: table[0] is the ordinary byte table; table[k][i] is the register after byte i is
// followed by k zero bytes, so eight bytes fold into the register with eight independent lookups.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kTables = make_tables();
static_assert(kTables[0][1] == 0x77073096u);

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

// Empty because the tables are compile-time constants.
void crc32_build_table() {}

// The mask wraps the index: 256 gives entry 0.
uint32_t crc32_table_entry(int i) { return kTables[0][i & 0xFF]; }

uint32_t crc32_update(uint32_t crc, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t0 = kTables[0];
    for (; n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; --n) crc = t0[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    for (; n >= 8; n -= 8, p += 8) {
        // The 32-bit register overlaps only the first four bytes. p[0] has seven bytes after it,
        // hence table 7; p[7] has none, hence table 0.
        const uint32_t lo = crc ^ load_le32(p);
        const uint32_t hi = load_le32(p + 4);
        crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
              kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    }
    for (; n > 0; --n) crc = t0[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint16_t header_crc16(const uint8_t* header, size_t size) {
    // Keeps size - 2 from wrapping to a huge count; the result is 0, as for size 2.
    if (size < 2) return uint16_t(~0xFFFFFFFFu);
    return uint16_t(~crc32_update(0xFFFFFFFFu, header + 2, size - 2));
}

}  // namespace zup
