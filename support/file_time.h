// File times in their three forms: FILETIME-style ticks (100 ns units since 1601-01-01 UTC,
// what the operating system gives and takes), the 32-bit DOS date and time stored in archive
// headers, and ArchiveTime, the broken-down local time the archive reader keeps.
#pragma once
#include <cstdint>

namespace zup {

// Broken-down local time. year 0 means "not present".
struct ArchiveTime {
    int32_t year = 0;
    int32_t month = 0;        // 1..12
    int32_t day = 0;          // 1..31
    int32_t hour = 0;         // 0..23
    int32_t minute = 0;       // 0..59
    int32_t second = 0;       // 0..59 (DOS times give even seconds only)
    int32_t sub_second = 0;   // 100 ns units within the second, 0..9999999
    int32_t weekday = 0;      // 0 = Sunday; filled only by archive_time_from_filetime
    int32_t day_of_year = 0;  // 0-based; filled only by archive_time_from_filetime
};

constexpr int32_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint64_t kTicksPerSecond = 10000000;

bool is_leap_year(int32_t year);

// UTC ticks -> local broken-down time, all fields filled.
void archive_time_from_filetime(uint64_t filetime, ArchiveTime& time);
// Local broken-down time -> UTC ticks. False when the time is absent or its fields are out of
// range (month 0, second 62 ...); *filetime is then left alone.
bool archive_time_to_filetime(const ArchiveTime& time, uint64_t* filetime);
// The UTC ticks, 0 when not present (or not a valid time).
uint64_t archive_time_value(const ArchiveTime& time);

// Equal in year..sub_second (weekday and day_of_year are not compared).
bool same_time(const ArchiveTime& a, const ArchiveTime& b);
// a later than b; an absent time is earlier than every present one.
bool is_later(const ArchiveTime& a, const ArchiveTime& b);
bool is_same_or_later(const ArchiveTime& a, const ArchiveTime& b);

// DOS date and time: bits 0-4 seconds / 2, 5-10 minute, 11-15 hour, 16-20 day, 21-24 month,
// 25-31 year - 1980.
uint32_t dos_time_from_archive_time(const ArchiveTime& time);
// Fills year..second and sets sub_second to 0; weekday and day_of_year stay as they were.
void archive_time_from_dos(uint32_t dos_time, ArchiveTime& time);

// The calendar arithmetic of the conversions above, without time zones: a broken-down time
// <-> ticks since 1601 in the same zone. local_ticks_from_fields is false for fields out of
// range (years outside 1601..30827 included).
bool local_ticks_from_fields(const ArchiveTime& time, uint64_t* ticks);
void fields_from_local_ticks(uint64_t ticks, ArchiveTime& time);

}  // namespace zup
