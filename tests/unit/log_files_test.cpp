#include "log/log_files.h"

#include <gtest/gtest.h>

namespace talvane {
namespace {

LocalTime decemberEighth() {
    LocalTime t;
    t.year = 2014;
    t.month = 12;
    t.day = 8;
    t.hour = 9;
    t.minute = 30;
    t.second = 5;
    return t;
}

struct NamingCase {
    int code;
    const char* nameText;
    const char* expected;
};

class BuildLogFileNameTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(BuildLogFileNameTest, DigitsSelectTheParts) {
    const NamingCase& c = GetParam();
    LogFiles files;
    files.namingCode = c.code;
    files.nameText = c.nameText;
    LocalTime t = decemberEighth();
    EXPECT_EQ(BuildLogFileName(files, t, systemClock()), c.expected);
    EXPECT_EQ(files.builtName, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BuildLogFileNameTest,
    ::testing::Values(NamingCase{123, "", "Talvane_20141208093005.txt"},
                      NamingCase{123, "night", "Talvane_20141208093005night.txt"},
                      NamingCase{1, "", "Talvane.txt"}, NamingCase{102, "", "Talvane_20141208093005.txt"},
                      NamingCase{132, "night", "Talvane_night20141208093005.txt"},
                      NamingCase{321, "night", "night20141208093005_Talvane.txt"},
                      NamingCase{3, "", ".txt"}, NamingCase{456, "night", ".txt"}, NamingCase{0, "x", ".txt"},
                      NamingCase{3, "_a_", "a.txt"}, NamingCase{3, "_", ".txt"}));

TEST(BuildLogFileName, YearZeroTakesTheClockAndReturnsTheTimeUsed) {
    setenv("TZ", "UTC", 1);
    tzset();
    ManualClock clock(std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}});
    LogFiles files;
    LocalTime t{};
    EXPECT_EQ(BuildLogFileName(files, t, clock), "Talvane_20141208093005.txt");
    EXPECT_EQ(t.year, 2014);
    EXPECT_EQ(t.dayOfWeek, 1);  // a Monday
    EXPECT_EQ(files.nameTime.second, 5);
}

}  // namespace
}  // namespace talvane
