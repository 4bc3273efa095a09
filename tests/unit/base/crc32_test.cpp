#include "base/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zup {
namespace {

uint32_t bytewise_crc(uint32_t crc, const uint8_t* p, size_t n) {
    while (n-- > 0) crc = crc32_table_entry(int((crc ^ *p++) & 0xFF)) ^ (crc >> 8);
    return crc;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32_table_entry(0), 0u);
    EXPECT_EQ(crc32_table_entry(1), 0x77073096u);
    EXPECT_EQ(crc32_table_entry(255), 0x2D02EF8Du);
    const char digits[] = "123456789";
    EXPECT_EQ(~crc32_update(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0x12345678u, digits, 0), 0x12345678u);
}

// The word-wise loop and the folding of long buffers (from 256 bytes, where the processor has
// carry-less multiplication) must give the byte-wise result whatever the alignment and split
// points.
TEST(Crc32, AlignmentAndSplitsDoNotMatter) {
    std::vector<uint8_t> buffer(1100);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 37 + 11);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 200u, 255u, 256u, 257u, 319u, 320u, 335u, 1000u, 1091u}) {
            const uint8_t* p = buffer.data() + offset;
            const uint32_t expected = bytewise_crc(0xFFFFFFFFu, p, length);
            EXPECT_EQ(crc32_update(0xFFFFFFFFu, p, length), expected) << offset << "/" << length;
            for (size_t split : {size_t(1), size_t(5), length / 2}) {
                if (split > length) continue;
                const uint32_t part = crc32_update(0xFFFFFFFFu, p, split);
                EXPECT_EQ(crc32_update(part, p + split, length - split), expected);
            }
        }
    }
}

}  // namespace
}  // namespace zup
