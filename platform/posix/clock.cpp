/*
 * Converts 100 ns tick counts since 1601 between UTC and local wall-clock time, and reads the
 * system clocks. Both conversions split off whole seconds, let the C library apply the time zone,
 * and add the fraction of a second back unchanged. They return false, leaving the result
 * unwritten, when the library fails or the answer falls before 1601.
 */
#include "platform/clock.h"

#include <time.h>

#include "platform/calendar.h"

namespace zup::platform {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochSeconds = 11644473600;

}  // namespace

bool utc_to_local_ticks(uint64_t utc, uint64_t* local) {
    const time_t t = static_cast<time_t>(static_cast<int64_t>(utc / kTicksPerSecond) - kEpochSeconds);
    tm fields{};
    if (localtime_r(&t, &fields) == nullptr) return false;
    // The local wall-clock time counted as if it were UTC.
    const int64_t seconds = days_from_civil(fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday) * 86400 +
                            fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec + kEpochSeconds;
    // Near tick 0 a zone west of Greenwich gives a local time before 1601, which unsigned ticks
    // cannot hold.
    if (seconds < 0) return false;
    *local = static_cast<uint64_t>(seconds) * kTicksPerSecond + utc % kTicksPerSecond;
    return true;
}

bool local_to_utc_ticks(uint64_t local, uint64_t* utc) {
    int64_t seconds = static_cast<int64_t>(local / kTicksPerSecond) - kEpochSeconds;
    // Rounds down before 1970 so that in_day stays within 0 to 86399: second -1 becomes day -1 at
    // 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t in_day = seconds - days * 86400;
    // Back to the calendar (days since 1970), then mktime with the zone's own rules.
    days += 719468;
    // Years run from 1 March here, which puts the leap day last, in eras of 146097 days. For
    // 1970-01-01, days is 719468: era 4, yoe 369, doy 306, mp 10, hence January 1, and January
    // adds one to the year.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    tm fields{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = static_cast<int>(month - 1);
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(in_day / 3600);
    fields.tm_min = static_cast<int>(in_day / 60 % 60);
    fields.tm_sec = static_cast<int>(in_day % 60);
    // Lets mktime decide whether daylight saving applies on that date.
    fields.tm_isdst = -1;
    fields.tm_wday = -1;  // mktime fills it only on success
    const time_t t = mktime(&fields);
    // The return value -1 is also a valid time, the second before 1970, so the weekday tells
    // failure instead.
    if (fields.tm_wday < 0) return false;
    const int64_t utc_seconds = static_cast<int64_t>(t) + kEpochSeconds;
    if (utc_seconds < 0) return false;
    *utc = static_cast<uint64_t>(utc_seconds) * kTicksPerSecond + local % kTicksPerSecond;
    return true;
}

uint64_t current_utc_ticks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) + kEpochSeconds) * kTicksPerSecond +
           static_cast<uint64_t>(ts.tv_nsec / 100);
}

uint32_t tick_count() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps to 0 after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace zup::platform
