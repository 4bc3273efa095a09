#include "codec/lz/match_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace zup {
namespace {

// Every distance up to 40 each way (the source behind the destination, and ahead of it as after a
// wrap of the window), every length up to 80 and a few long ones: the same bytes as a
// byte-by-byte copy, and nothing outside the destination touched.
TEST(MatchCopy, SameAsByteOrderForEveryDistanceAndLength) {
    constexpr uint32_t kSize = 1024;
    std::vector<uint8_t> start(kSize);
    for (uint32_t i = 0; i < kSize; ++i) start[i] = uint8_t(i * 131 + (i >> 3) * 7 + 5);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 1; n <= 80; ++n) lengths.push_back(n);
    for (uint32_t n : {255u, 256u, 257u, 287u}) lengths.push_back(n);
    for (int gap = -40; gap <= 40; ++gap) {
        if (gap == 0) continue;
        for (uint32_t length : lengths) {
            const uint32_t dst = 400;
            const uint32_t src = uint32_t(int32_t(dst) - gap);
            std::vector<uint8_t> expected = start;
            for (uint32_t i = 0; i < length; ++i) expected[dst + i] = expected[src + i];
            std::vector<uint8_t> got = start;
            copy_match_bytes(got.data(), dst, src, length);
            ASSERT_EQ(got, expected) << "distance " << gap << ", length " << length;
        }
    }
}

}  // namespace
}  // namespace zup
