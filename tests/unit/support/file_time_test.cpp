/*
 * Checks the conversions between separate calendar fields, the packed 32-bit DOS form and 64-bit
 * tick counts that start at 1601, and then the ordering of times. Most tests convert there and
 * back and compare with same_time(), which ignores weekday and day of year, so those two derived
 * fields get checks of their own. Fields that form no real date must be refused without writing a
 * result.
 */
#include <gtest/gtest.h>

#include "support/file_time.h"

namespace zup {
namespace {

// Weekday and day of year keep their defaults, since conversions produce them and do not need
// them. "sub" counts ticks within the second, 0 to 9999999.
ArchiveTime make_time(int y, int mo, int d, int h, int mi, int s, int sub = 0) {
    ArchiveTime t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.sub_second = sub;
    return t;
}

TEST(DosTime, PacksAndUnpacks) {
    const ArchiveTime t = make_time(2004, 12, 31, 23, 59, 58);
    const uint32_t dos = dos_time_from_archive_time(t);
    // The year is stored from 1980, so 2004 becomes 24, and seconds are stored in pairs, so 58
    // becomes 29.
    EXPECT_EQ(dos, (24u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
    ArchiveTime back;
    back.weekday = 5;
    archive_time_from_dos(dos, back);
    EXPECT_TRUE(same_time(back, t));
    EXPECT_EQ(back.weekday, 5);  // left as it was
    // Odd seconds lose their last bit; the fraction goes.
    archive_time_from_dos(dos_time_from_archive_time(make_time(1980, 1, 1, 0, 0, 7, 123)), back);
    // 7 seconds are stored as 3 pairs and come back as 6.
    EXPECT_TRUE(same_time(back, make_time(1980, 1, 1, 0, 0, 6)));
}

TEST(CalendarTicks, DayOfYearWeekdayAndLeapYears) {
    struct Case {
        ArchiveTime time;
        int day_of_year;
        int weekday;
    };
    // Days count from 0 and weekdays from Sunday as 0. March 1 is day 31 + 29 = 60 in 2004 but 59
    // in 2003, and December 31 is 365 in 2000 but 364 in 1900, which is no leap year.
    const Case cases[] = {
        {make_time(2004, 3, 1, 0, 0, 0), 60, 1},
        {make_time(2003, 3, 1, 0, 0, 0), 59, 6},
        {make_time(1601, 1, 1, 0, 0, 0), 0, 1},
        {make_time(2000, 12, 31, 23, 59, 59, 9999999), 365, 0},
        {make_time(1900, 12, 31, 12, 0, 0), 364, 1},
    };
    for (const Case& c : cases) {
        uint64_t ticks = 0;
        ASSERT_TRUE(local_ticks_from_fields(c.time, &ticks));
        ArchiveTime back;
        fields_from_local_ticks(ticks, back);
        EXPECT_TRUE(same_time(back, c.time)) << c.time.year;
        EXPECT_EQ(back.day_of_year, c.day_of_year) << c.time.year;
        EXPECT_EQ(back.weekday, c.weekday) << c.time.year;
    }
    uint64_t ticks = 0;
    // One day and one second after the start is 86400 + 1 seconds, plus the 5 ticks.
    ASSERT_TRUE(local_ticks_from_fields(make_time(1601, 1, 2, 0, 0, 1, 5), &ticks));
    EXPECT_EQ(ticks, 86401u * kTicksPerSecond + 5);
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_TRUE(is_leap_year(2004));
}

TEST(CalendarTicks, RejectsFieldsOutOfRange) {
    // Second 62 can really arrive: the five-bit DOS field holds up to 31, which unpacks to 62.
    const ArchiveTime bad[] = {
        make_time(0, 1, 1, 0, 0, 0),      make_time(1980, 0, 0, 0, 0, 0), make_time(2003, 2, 29, 0, 0, 0),
        make_time(1980, 13, 1, 0, 0, 0),  make_time(1980, 1, 1, 24, 0, 0), make_time(1980, 1, 1, 0, 60, 0),
        make_time(1980, 1, 1, 0, 0, 62),  make_time(1980, 1, 1, 0, 0, 0, 10000000),
        make_time(1980, 1, 1, 0, 0, 0, -1),
    };
    for (const ArchiveTime& t : bad) {
        // The 7 is a marker that shows whether a refused time wrote to the output.
        uint64_t ticks = 7;
        EXPECT_FALSE(archive_time_to_filetime(t, &ticks)) << t.month << " " << t.day << " " << t.second;
        EXPECT_EQ(ticks, 7u);
        EXPECT_EQ(archive_time_value(t), 0u);
    }
    // A DOS value of 0 (a header without a time) gives month 0: not a time to set.
    ArchiveTime zero;
    archive_time_from_dos(0, zero);
    EXPECT_EQ(archive_time_value(zero), 0u);
}

TEST(FileTime, RoundTripThroughLocalTime) {
    // January, July and November dates try both halves of the year in a zone with daylight saving.
    const ArchiveTime times[] = {
        make_time(2004, 1, 15, 12, 30, 45, 1234567),
        make_time(2023, 7, 4, 8, 0, 1, 9999999),
        make_time(1985, 11, 30, 23, 59, 58),
    };
    for (const ArchiveTime& t : times) {
        uint64_t ticks = 0;
        ASSERT_TRUE(archive_time_to_filetime(t, &ticks));
        ArchiveTime back;
        archive_time_from_filetime(ticks, back);
        EXPECT_TRUE(same_time(back, t)) << t.year;
        uint64_t again = 0;
        ASSERT_TRUE(archive_time_to_filetime(back, &again));
        EXPECT_EQ(again, ticks);
        EXPECT_EQ(archive_time_value(t), ticks);
    }
}

TEST(FileTime, Ordering) {
    // A default-constructed time stands for "no time" and sorts before a real one.
    const ArchiveTime absent;
    const ArchiveTime early = make_time(2004, 1, 15, 12, 30, 45, 1);
    // One tick apart, so only the fraction can decide the order.
    const ArchiveTime late = make_time(2004, 1, 15, 12, 30, 45, 2);
    EXPECT_TRUE(is_later(late, early));
    EXPECT_FALSE(is_later(early, late));
    EXPECT_TRUE(is_later(early, absent));
    EXPECT_FALSE(is_later(absent, early));
    EXPECT_TRUE(is_same_or_later(early, early));
    EXPECT_FALSE(is_same_or_later(early, late));
    EXPECT_TRUE(is_same_or_later(absent, absent));
    ArchiveTime other_day = early;
    other_day.weekday = 3;  // not compared
    EXPECT_TRUE(same_time(early, other_day));
}

}  // namespace
}  // namespace zup
