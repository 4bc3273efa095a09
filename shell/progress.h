// The progress bar's arithmetic, shared by the front ends.
#pragma once
#include <cstdint>

namespace zup {

// done of total in percent (0..100), over the low 32 bits of both as the bar has always taken
// them: large counts are scaled down first so that done * 100 cannot overflow.
int percent_of(uint64_t done, uint64_t total);

}  // namespace zup
