/*
 * Converts 100 ns tick counts between local time and UTC through FILETIME and reads the system's
 * clocks; a failed conversion leaves the output untouched.
 */
#include "platform/clock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/filetime.h"

namespace zup::platform {

namespace {


}  // namespace

bool local_to_utc_ticks(uint64_t local, uint64_t* utc) {
    const FILETIME in = filetime(local);
    FILETIME out;
    if (!LocalFileTimeToFileTime(&in, &out)) return false;
    *utc = ticks(out);
    return true;
}

bool utc_to_local_ticks(uint64_t utc, uint64_t* local) {
    const FILETIME in = filetime(utc);
    FILETIME out;
    if (!FileTimeToLocalFileTime(&in, &out)) return false;
    *local = ticks(out);
    return true;
}

uint64_t current_utc_ticks() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ticks(now);
}

// Milliseconds since system start, wrapping after about 49.7 days; unsigned subtraction still
// gives the right interval across one wrap.
uint32_t tick_count() { return GetTickCount(); }

}  // namespace zup::platform
