// The 16-bit check every block header carries in its first two bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zup {

// Low 16 bits of the complemented CRC-32 of header bytes 2..size-1.
uint16_t header_crc16(const uint8_t* header, size_t size);

}  // namespace zup
