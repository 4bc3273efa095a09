#include <gtest/gtest.h>

#include "shell/progress.h"

namespace zup {
namespace {

TEST(Progress, PercentOf) {
    const struct {
        uint64_t done, total;
        int want;
    } cases[] = {
        {0, 0, 0},
        {5, 3, 100},
        {1, 3, 33},
        {2560000, 5120000, 50},       // scaled down: 10000 of 20000
        {1000000, 1000000, 100},      // the largest count taken unscaled
        {4000000000u, 4294967295u, 93},  // done * 100 would overflow 32 bits unscaled
        {0x100000000ull + 5, 0x100000000ull + 10, 50},  // only the low 32 bits count
        {100, 0x100000000ull, 0},     // a total whose low 32 bits are 0 counts as none
        {200, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_of(c.done, c.total), c.want) << c.done << " of " << c.total;
}

}  // namespace
}  // namespace zup
