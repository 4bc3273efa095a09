#include "archive/header_crc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/crc32.h"

namespace zup {
namespace {

// A seven-byte end block checks the CRC-32 of its last five bytes; any flipped byte fails.
TEST(HeaderCrc16, EndBlockCheck) {
    uint8_t block[7] = {0, 0, 0x7B, 0x00, 0x40, 0x07, 0x00};
    const uint16_t check = uint16_t(~crc32_update(0xFFFFFFFFu, block + 2, 5));
    block[0] = uint8_t(check);
    block[1] = uint8_t(check >> 8);
    EXPECT_EQ(header_crc16(block, 7), check);
    for (int i = 2; i < 7; ++i) {
        uint8_t damaged[7];
        std::memcpy(damaged, block, 7);
        damaged[i] ^= 0x01;
        EXPECT_NE(header_crc16(damaged, 7), check) << "byte " << i;
    }
}

}  // namespace
}  // namespace zup
