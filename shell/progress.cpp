/*
 * Turns two counts into a whole percentage.
 */
#include "shell/progress.h"

namespace zup {

int percent_of(uint64_t done64, uint64_t total64) {
    uint32_t done = static_cast<uint32_t>(done64), total = static_cast<uint32_t>(total64);
    // The shift leaves at most 16777215, and 100 times that is 1677721500, within 32 bits.
    if (done > 1000000) {
        done >>= 8;
        total >>= 8;
    }
    if (total == 0) return 0;
    if (done > total) return 100;
    return static_cast<int>(done * 100 / total);
}

}  // namespace zup
