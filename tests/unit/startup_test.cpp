#include "app/startup.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/environment.h"

namespace talvane {
namespace {

TEST(ParseStartupDelay, FindsTheOptionAnywhereInAnyCase) {
    struct Case {
        const char* commandLine;
        int delay;
    };
    const Case cases[] = {
        {"/opt/talvane/bin/talvane /delay: 3", 3},
        {"talvane /DELAY:12 --headless", 12},
        {"talvane --headless/Delay:7", 7},
        {"talvane / d e l a y : 4 5", 45},  // blanks inside do not matter
        {"talvane", 0},
        {"talvane /DELAY:", 0},
        {"talvane /DELAY:x5", 0},
        {"talvane /DELAY:5x9", 5},
        {"talvane /DELAY:-3", 0},
        {"talvane /DELAY:99999999999999999999", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseStartupDelay(c.commandLine), c.delay) << c.commandLine;
}

TEST(UnusedCommandWords, LeavesOutTheWordsTheDelayTakesAndNothingElse) {
    struct Case {
        std::vector<std::string> words;  // the program path first
        std::vector<std::string> unused;
    };
    const Case cases[] = {
        {{"talvane"}, {}},
        {{"talvane", "/DELAY:5"}, {}},
        {{"talvane", "/delay:", "1", "2"}, {}},  // blanks do not matter: the delay is 12
        {{"talvane", "/de", "lay:3"}, {}},
        {{"talvane", "/DELAY:5", "x7"}, {"x7"}},
        {{"talvane", "/DELAY:5", "7x"}, {}},  // the delay is 57
        {{"talvane", "/DELAY:5x9"}, {}},  // the word holds the delay; its tail is the rule's
        {{"talvane", "stray", "/DELAY:4"}, {"stray"}},
        {{"talvane", "/DELAY:1", "/DELAY:2"}, {"/DELAY:2"}},  // only the first counts
        {{"talvane", "DELAY:5", "headless"}, {"DELAY:5", "headless"}},
        {{"/opt/DELAY:/talvane", "x"}, {"x"}},  // the program path is never reported
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& w : c.words) line += w + " ";
        EXPECT_EQ(UnusedCommandWords(c.words), c.unused) << line;
    }
}

TEST(ProcessTimeReport, GivesProcessUtcAndLocalTimeWithTheZone) {
    struct Case {
        const char* tz;
        const char* utcPart;
        const char* localZone;    // the zone named by the C library (Linux)
        const char* windowsZone;  // and by the system's zone information (Windows)
    };
    // 2014-12-08 09:30:05.250 local time; Vienna is UTC+1 in December (diff -60, west-positive).
    const Case cases[] = {
        // Wine names UTC after Greenwich.
        {"UTC", "UTC is 2014-12-8  09:30:05.250", "UTC (diff=0 min)", "Greenwich Standard Time (diff=0 min)"},
        {"Europe/Vienna", "UTC is 2014-12-8  08:30:05.250", "CET (diff=-60 min)",
         "Central Europe Standard Time (diff=-60 min)"},
        {"America/Denver", "UTC is 2014-12-8  16:30:05.250", "MST (diff=420 min)",
         "Mountain Standard Time (diff=420 min)"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        const test::ScopedTimeZone zone(c.tz);
        if (!zone.inForce()) continue;  // a Windows process runs the case of the zone it started in
        LocalTime local;
        local.year = 2014;
        local.month = 12;
        local.day = 8;
        local.hour = 9;
        local.minute = 30;
        local.second = 5;
        local.millisecond = 250;
        const std::string report = ProcessTimeReport(local);
        EXPECT_EQ(report, "Process ID=" + std::to_string(test::thisProcessId()) + "  " + c.utcPart +
                              "; local time is 2014-12-8  09:30:05.250 " +
#ifdef _WIN32
                              c.windowsZone);
#else
                              c.localZone);
#endif
        ++run;
    }
    if (run == 0) GTEST_SKIP() << "started in none of the table's zones (Windows fixes the zone at start)";
}

TEST(TimedMessageBox, PassesTheTimeOutAndReturnsTheAnswer) {
    RecordingPrompt prompt;
    prompt.answer = kPromptTimedOut;
    EXPECT_EQ(TimedMessageBox(prompt, "text", "Talvane", PromptIcon::Warning, 15000), -1);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].timeout, std::chrono::milliseconds{15000});
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Warning);
}

// A box is one block: its first line after the tag, each further line indented, so that it
// reads as the box does and the next tag starts the next box.
TEST(PromptLine, ShowsEachLineOfABoxIndentedUnderItsTag) {
    const struct {
        const char* text;
        PromptIcon icon;
        const char* shown;
    } cases[] = {
        {"one line", PromptIcon::Warning, "[warning] one line"},
        {"Another copy\n\nThis copy", PromptIcon::Error, "[error] Another copy\n    \n    This copy"},
        {"The required control variable(s) \n\nstationLatitude, \n\n are missing", PromptIcon::Error,
         "[error] The required control variable(s) \n    \n    stationLatitude, \n    \n     are missing"},
        {"a\\b\x01\r\tc", PromptIcon::Information, "[information] a\\b\\x01\\r\\tc"},
        // A path shows as it is, its backslashes single.
        {"The talvane control file '..\\TalvaneControlFile.txt' was not found", PromptIcon::Warning,
         "[warning] The talvane control file '..\\TalvaneControlFile.txt' was not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(promptLine(c.text, c.icon), c.shown) << c.text;
}

}  // namespace
}  // namespace talvane
