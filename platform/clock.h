// Time as the system keeps it: UTC ticks of 100 ns since 1601-01-01, and the local zone.
#pragma once
#include <cstdint>

namespace zup::platform {

// Local ticks -> UTC ticks and back, by the system's time zone rules. False when the system
// cannot convert the value.
bool local_to_utc_ticks(uint64_t local, uint64_t* utc);
bool utc_to_local_ticks(uint64_t utc, uint64_t* local);
// The current time in UTC ticks.
uint64_t current_utc_ticks();
// Milliseconds since some fixed moment; wraps around.
uint32_t tick_count();

}  // namespace zup::platform
