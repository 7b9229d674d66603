#include "log/log_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "support/environment.h"
#include "support/path_forms.h"
#include "support/device_files.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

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
    const test::ScopedTimeZone zone("UTC");
    if (!zone.inForce()) GTEST_SKIP() << zone.skipReason();
    ManualClock clock(std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}});
    LogFiles files;
    LocalTime t{};
    EXPECT_EQ(BuildLogFileName(files, t, clock), "Talvane_20141208093005.txt");
    EXPECT_EQ(t.year, 2014);
    EXPECT_EQ(t.dayOfWeek, 1);  // a Monday
    EXPECT_EQ(files.nameTime.second, 5);
}

// Only whole lines go, oldest first, and never the rest of a line the file has begun (it
// must end that line); a text that cannot get within the limit keeps what it must.
TEST(DropOldestLines, DropsWholeLinesOnlyAndKeepsTheRestOfABegunLine) {
    const struct {
        const char* what;
        std::string text;
        std::size_t limit;
        std::size_t keepFront;
        std::string left;
        std::size_t dropped;
    } cases[] = {
        {"within the limit", "a\nbb\n", 5, 0, "a\nbb\n", 0},
        {"the oldest line goes", "a\nbb\nccc\n", 7, 0, "bb\nccc\n", 1},
        {"as many as it takes", "a\nbb\nccc\n", 4, 0, "ccc\n", 2},
        {"the last line too", "a\nbb\nccc\n", 3, 0, "", 3},
        {"a begun line's rest stays first", "st\na\nbb\nccc\n", 7, 3, "st\nccc\n", 2},
        {"the rest alone is kept", "st\na\n", 1, 3, "st\n", 1},
        {"a rest longer than the limit", "rest\n", 1, 5, "rest\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        EXPECT_EQ(DropOldestLines(text, c.limit, c.keepFront), c.dropped);
        EXPECT_EQ(text, c.left);
    }
}

// Only a regular file takes log text. A FIFO would hold the window thread until someone reads
// it (or swallow the log into a reader), a device would swallow it: each fails as an open
// does, and nothing is written to it.
TEST(AppendToLogFile, OnlyARegularFileIsWritten) {
    test::TempDir dir;
    struct Case {
        std::string path;
        int error;
    };
    std::vector<Case> cases = {{dir.path(), test::kDirectoryOpenError}, {dir.file("regular.txt"), 0}};
    const std::vector<std::string> devices = test::deviceFiles(dir);
    ASSERT_FALSE(devices.empty());
    for (const std::string& path : devices) cases.push_back({path, kLogFileNotRegularError});
#ifndef _WIN32
    // Linux FIFOs: one that nobody reads fails to open; one with a reader gets nothing. Both
    // are said to be no regular file.
    const std::string unread = dir.file("unread-fifo.txt");
    ASSERT_EQ(mkfifo(unread.c_str(), 0600), 0);
    cases.push_back({unread, kLogFileNotRegularError});
    const std::string readFifo = dir.file("read-fifo.txt");
    ASSERT_EQ(mkfifo(readFifo.c_str(), 0600), 0);
    const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    cases.push_back({readFifo, kLogFileNotRegularError});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LogAppend result;
        {
            test::Watchdog watchdog("appending to " + c.path, std::chrono::seconds{20});
            result = AppendToLogFile(c.path, "12:00:00 a line\n");
        }
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.opened, c.error == 0);
        EXPECT_EQ(result.written, c.error == 0 ? 16u : 0u);
    }
#ifndef _WIN32
    char buf[64];
    EXPECT_LT(::read(reader, buf, sizeof buf), 1) << "the reader of the FIFO got log text";
    ::close(reader);
#endif
    EXPECT_EQ(test::readFile(dir.file("regular.txt")), std::string("12:00:00 a line") + test::kTextLineEnd);
}

}  // namespace
}  // namespace talvane
