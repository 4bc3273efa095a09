/*
 * Checksums a block header from its third byte on, since the first two hold the stored check.
 */
#include "archive/header_crc.h"

#include "base/crc32.h"

namespace zup {

uint16_t header_crc16(const uint8_t* header, size_t size) {
    // Keeps size - 2 from wrapping; the result is 0, as for an empty range.
    if (size < 2) return uint16_t(~0xFFFFFFFFu);
    return uint16_t(~crc32_update(0xFFFFFFFFu, header + 2, size - 2));
}

}  // namespace zup
