// CRC-32 (reflected, polynomial 0xEDB88320, as in zlib and PNG), the one implementation every
// layer uses. The register is neither preset nor inverted by crc32_update: a CRC starts at
// 0xFFFFFFFF and the finished value is the complement of the register.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zup {

// Byte-wise table entry i: the CRC register after shifting byte i through it.
uint32_t crc32_table_entry(int i);

// Continues a CRC over n bytes and returns the new register value.
uint32_t crc32_update(uint32_t crc, const void* data, size_t n);

// The finished CRC-32 of n bytes: preset, updated, complemented.
inline uint32_t crc32(const void* data, size_t n) { return ~crc32_update(0xFFFFFFFFu, data, n); }

}  // namespace zup
