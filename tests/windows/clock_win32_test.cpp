/*
 * Tests the platform clock on Windows. The shared kUtcCases table gives known instants with their
 * UTC fields, and the local-time test reuses it: local time must equal UTC shifted by the zone's
 * reported difference and must convert back. Out-of-range local fields must carry over, and a test
 * that runs only in the Berlin zone checks daylight rules.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace talvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using TimePoint = std::chrono::system_clock::time_point;

// Milliseconds since the Unix epoch; a negative count gives an instant before 1970.
TimePoint at(std::int64_t ms) { return TimePoint{milliseconds{ms}}; }

// dayOfWeek counts from Sunday as 0: 1970-01-01 was a Thursday, 4.
struct Fields {
    int year, month, dayOfWeek, day, hour, minute, second, millisecond;
};

void expectFields(const LocalTime& t, const Fields& f) {
    EXPECT_EQ(t.year, f.year);
    EXPECT_EQ(t.month, f.month);
    EXPECT_EQ(t.dayOfWeek, f.dayOfWeek);
    EXPECT_EQ(t.day, f.day);
    EXPECT_EQ(t.hour, f.hour);
    EXPECT_EQ(t.minute, f.minute);
    EXPECT_EQ(t.second, f.second);
    EXPECT_EQ(t.millisecond, f.millisecond);
}

// Compares field by field through expectFields, so a failure names the field that differs.
void expectSame(const LocalTime& a, const LocalTime& b) {
    expectFields(a, {b.year, b.month, b.dayOfWeek, b.day, b.hour, b.minute, b.second, b.millisecond});
}

struct UtcCase {
    std::int64_t ms;
    Fields utc;
};

// For -1500 ms the breakdown floors: 23:59:58.500 on the last day of 1969, not 23:59:59.
const UtcCase kUtcCases[] = {
    {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {1418031005250, {2014, 12, 1, 8, 9, 30, 5, 250}},
    {951782400999, {2000, 2, 2, 29, 0, 0, 0, 999}},
    {1719792000000 - 1, {2024, 6, 0, 30, 23, 59, 59, 999}},  // summer, for zones with daylight time
    {4102444799000, {2099, 12, 4, 31, 23, 59, 59, 0}},       // beyond 32-bit seconds
    {-1500, {1969, 12, 3, 31, 23, 59, 58, 500}},             // floor, as on Linux
};

TEST(ClockWin32, UtcFieldsOfKnownInstants) {
    for (const auto& c : kUtcCases) {
        SCOPED_TRACE(c.ms);
        expectFields(toUtcTime(at(c.ms)), c.utc);
    }
    // Milliseconds are dropped: 1418031005250 ms gives 1418031005 s.
    EXPECT_EQ(toUnixSeconds32(at(1418031005250)), 1418031005u);
}

// Local time is UTC less the zone's difference in force at that instant, and converts back.
TEST(ClockWin32, LocalTimeFollowsTheReportedDifferenceAndConvertsBack) {
    for (const auto& c : kUtcCases) {
        SCOPED_TRACE(c.ms);
        const TimePoint t = at(c.ms);
        const TimeZoneReport zone = timeZoneAt(t);
        EXPECT_FALSE(zone.name.empty());
        EXPECT_NE(zone.name, "???");
        const LocalTime local = toLocalTime(t);
        // differenceMinutes is UTC less local, so Berlin's -60 in winter moves the UTC reading one
        // hour later.
        expectSame(local, toUtcTime(t - minutes{zone.differenceMinutes}));
        // Only instants from 1970 on are converted back.
        if (c.ms >= 0) {
            EXPECT_EQ(fromLocalTime(local), t);
        }
    }
}

// As with mktime, month 13 of 2014 is January 2015, and day 0 of March is the last day of
// February: the 28th in 2015, the 29th in leap 2016.
TEST(ClockWin32, LocalFieldsOutOfRangeCarryOverAsMktimeDoes) {
    const LocalTime newYear{2015, 1, 0, 1, 12, 0, 0, 0};
    EXPECT_EQ(fromLocalTime({2014, 13, 0, 1, 12, 0, 0, 0}), fromLocalTime(newYear));
    EXPECT_EQ(fromLocalTime({2014, 12, 0, 32, 12, 0, 0, 0}), fromLocalTime(newYear));
    EXPECT_EQ(fromLocalTime({2015, 1, 0, 1, 11, 60, 0, 0}), fromLocalTime(newYear));
    EXPECT_EQ(fromLocalTime({2015, 3, 0, 0, 12, 0, 0, 0}), fromLocalTime({2015, 2, 0, 28, 12, 0, 0, 0}));
    EXPECT_EQ(fromLocalTime({2016, 3, 0, 0, 12, 0, 0, 0}), fromLocalTime({2016, 2, 0, 29, 12, 0, 0, 0}));
}

// Run with TALVANE_TEST_ZONE=Europe/Berlin (and TZ the same) by the test list: standard and
// daylight names and differences of a zone with daylight rules.
TEST(ClockWin32, DaylightAndStandardTimeOfAZoneWithRules) {
    const char* zone = std::getenv("TALVANE_TEST_ZONE");
    // Skipped unless the test list set the zone.
    if (zone == nullptr || std::string(zone) != "Europe/Berlin") GTEST_SKIP() << "needs TZ=Europe/Berlin";
    const TimeZoneReport winter = timeZoneAt(at(1418031005000));
    const TimeZoneReport summer = timeZoneAt(at(1719792000000));
    EXPECT_EQ(winter.differenceMinutes, -60);
    EXPECT_EQ(summer.differenceMinutes, -120);
    EXPECT_NE(winter.name, summer.name);
    // 09:30:05 UTC is 10:30:05 in winter, and midnight UTC on 1 July is 02:00 local.
    expectFields(toLocalTime(at(1418031005250)), {2014, 12, 1, 8, 10, 30, 5, 250});
    expectFields(toLocalTime(at(1719792000000)), {2024, 7, 1, 1, 2, 0, 0, 0});
}

}  // namespace
}  // namespace talvane
