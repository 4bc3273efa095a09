/*
 * Converts between UTC ticks, broken-down local time and packed DOS time. The calendar arithmetic
 * counts days from 1601 and knows no time zone; the filetime functions add the zone shift through
 * the platform, after it in one direction and before it in the other. Ordering two times goes
 * through UTC ticks, while equality compares the fields.
 */
#include "support/file_time.h"

#include "platform/calendar.h"
#include "platform/clock.h"

namespace zup {

namespace {

constexpr uint64_t kTicksPerDay = 86400 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

using platform::civil_from_days;
using platform::days_from_civil;

int32_t month_length(int32_t year, int32_t month) {
    return kMonthLengths[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

}  // namespace

bool is_leap_year(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month is checked before month_length uses it as an index into kMonthLengths. 29 February
// passes for 2000 but not for 1900.
bool local_ticks_from_fields(const ArchiveTime& t, uint64_t* ticks) {
    // The range the system's own conversion accepts.
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > month_length(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59 || t.sub_second < 0 || t.sub_second >= static_cast<int32_t>(kTicksPerSecond))
        return false;
    // 1601-01-01 is day -134774 counted from 1970, so the sum is 0 there and cannot be negative
    // for the years let through above.
    const auto days = static_cast<uint64_t>(days_from_civil(t.year, t.month, t.day) + kDays1601To1970);
    const auto seconds = static_cast<uint64_t>(t.hour * 3600 + t.minute * 60 + t.second);
    *ticks = days * kTicksPerDay + seconds * kTicksPerSecond + static_cast<uint64_t>(t.sub_second);
    return true;
}

void fields_from_local_ticks(uint64_t ticks, ArchiveTime& t) {
    const uint64_t days = ticks / kTicksPerDay;
    uint64_t rest = ticks % kTicksPerDay;
    civil_from_days(static_cast<int64_t>(days) - kDays1601To1970, &t.year, &t.month, &t.day);
    t.sub_second = static_cast<int32_t>(rest % kTicksPerSecond);
    rest /= kTicksPerSecond;
    t.second = static_cast<int32_t>(rest % 60);
    t.minute = static_cast<int32_t>(rest / 60 % 60);
    t.hour = static_cast<int32_t>(rest / 3600);
    t.weekday = static_cast<int32_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    // For 1 March of a leap year: 0 from the day, 31 + 28 from the table, 1 for the leap day,
    // giving 60.
    t.day_of_year = t.day - 1;
    for (int32_t m = 1; m < t.month; ++m) t.day_of_year += kMonthLengths[m - 1];
    if (t.month > 2 && is_leap_year(t.year)) ++t.day_of_year;
}

void archive_time_from_filetime(uint64_t filetime, ArchiveTime& time) {
    uint64_t local = filetime;
    // If the zone conversion fails, the fields show UTC.
    if (!platform::utc_to_local_ticks(filetime, &local)) local = filetime;
    fields_from_local_ticks(local, time);
}

bool archive_time_to_filetime(const ArchiveTime& time, uint64_t* filetime) {
    uint64_t local;
    if (!local_ticks_from_fields(time, &local)) return false;
    return platform::local_to_utc_ticks(local, filetime);
}

uint64_t archive_time_value(const ArchiveTime& time) {
    uint64_t value = 0;
    if (time.year == 0 || !archive_time_to_filetime(time, &value)) return 0;
    return value;
}

bool same_time(const ArchiveTime& a, const ArchiveTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.sub_second == b.sub_second;
}

bool is_later(const ArchiveTime& a, const ArchiveTime& b) { return archive_time_value(b) < archive_time_value(a); }

// Two absent times both have the value 0, so neither is later; same_time makes them count as equal
// when their fields match.
bool is_same_or_later(const ArchiveTime& a, const ArchiveTime& b) { return is_later(a, b) || same_time(a, b); }

uint32_t dos_time_from_archive_time(const ArchiveTime& t) {
    const auto field = [](int32_t value) { return static_cast<uint32_t>(value); };
    // Halving drops odd seconds: 31 is stored as 15 and reads back as 30. Years 1980 to 2107 fit
    // the seven year bits.
    return (field(t.second) / 2) | field(t.minute) << 5 | field(t.hour) << 11 | field(t.day) << 16 |
           field(t.month) << 21 | field(t.year - 1980) << 25;
}

void archive_time_from_dos(uint32_t dos_time, ArchiveTime& t) {
    // Fields are unpacked without a range check: a stored 31 gives second 62, and a dos_time of 0
    // gives month 0 in 1980. local_ticks_from_fields rejects both, so archive_time_value returns 0
    // for them.
    t.second = static_cast<int32_t>(dos_time & 0x1F) * 2;
    t.minute = static_cast<int32_t>((dos_time >> 5) & 0x3F);
    t.hour = static_cast<int32_t>((dos_time >> 11) & 0x1F);
    t.day = static_cast<int32_t>((dos_time >> 16) & 0x1F);
    t.month = static_cast<int32_t>((dos_time >> 21) & 0x0F);
    t.year = static_cast<int32_t>(dos_time >> 25) + 1980;
    t.sub_second = 0;
}

}  // namespace zup
