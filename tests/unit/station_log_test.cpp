/*
 * Exercises StationLog, which keeps lines in a list and writes them to a file in chunks: when an
 * append finds the list full, on WriteLog, on the timer's AutoWriteLog, and at EndLog. Each flush
 * leaves a marker item at the top of the list. The fixture pins a manual clock at kStart and
 * attaches the list, a memory clipboard and a temporary log directory, so file contents compare
 * line by line as "hh:mm:ss text". Further tests cover the clipboard copy, an unopenable file, the
 * debug ring mirror, deferred writes from the precise timer's thread, and one order across
 * threads.
 */
#include "log/station_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "log/debug_ring.h"
#include "platform/clipboard.h"
#include "platform/paths.h"
#include "platform/precise_timer.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// 2014-12-08 09:30:05 UTC
constexpr std::int64_t kStart = 1418031005;

class StationLogTest : public ::testing::Test {
protected:
    // clock is declared before log, so it is built first and can be handed to StationLog's
    // constructor. attachList must be called, or the log keeps no lines (see the EndLog test on a
    // log without it).
    StationLogTest() : clock(system_clock::time_point{seconds{kStart}}), log(clock) {
        log.attachList();
        log.setClipboard(&clipboard);
        log.editFiles([&](LogFiles& f) {
            f.directory = dir.path();
            f.fileName = "station.txt";
        });
    }
    std::vector<std::string> fileLines() const { return test::readLines(dir.file("station.txt")); }
    void appendNumbered(int count) {
        for (int i = 0; i < count; ++i) log.LogLine("line %d", i);
    }

    test::TempDir dir;
    ManualClock clock;
    MemoryClipboard clipboard;
    StationLog log;
};

// The list holds 1000 items. 999 numbered lines plus "the thousandth" fill it without any write.
// The next append flushes all 1000, then restarts the list with the written marker followed by the
// new line.
TEST_F(StationLogTest, FlushesOnlyWhenAppendingToAFullList) {
    appendNumbered(999);
    log.AppendLogLine("the thousandth");
    EXPECT_EQ(log.size(), 1000u);
    EXPECT_TRUE(fileLines().empty());

    log.AppendLogLine("first of the next chunk");
    const auto items = log.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, StationLog::kMarkerWritten);
    EXPECT_EQ(items[1].text, "first of the next chunk");

    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "09:30:05 line 0");
    EXPECT_EQ(lines.back(), "09:30:05 the thousandth");
}

// One chunk holds lines of many seconds, and the wall clock may be set back between two: the
// file and the clipboard show each line with its own time.
TEST_F(StationLogTest, EveryLineOfAChunkKeepsItsOwnTime) {
    struct Case {
        std::int64_t at;  // seconds after kStart
        const char* expected;
    };
    // Times jump forward, back 3598 s for "e", and across midnight: 52194 s after 09:30:05 is
    // 23:59:59, and 52195 s is 00:00:00. Each text is the expected line minus its 9-character
    // stamp, so the stamp must come from the item's own time.
    const Case cases[] = {
        {0, "09:30:05 a"},  {0, "09:30:05 b"},     {1, "09:30:06 c"},     {3599, "10:30:04 d"},
        {1, "09:30:06 e"},  {52194, "23:59:59 f"}, {52195, "00:00:00 g"}, {52195, "00:00:00 h"},
    };
    for (const Case& c : cases) {
        clock.setNow(system_clock::time_point{seconds{kStart + c.at}});
        log.AppendLogLine(std::string(c.expected).substr(9));
    }
    // The copy is taken before WriteLog, because the flush reduces the list to a marker.
    ASSERT_TRUE(log.CopyLogToClipboard("heading"));
    const std::string copied = clipboard.text();
    log.WriteLog("", true);

    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].expected);
        EXPECT_NE(copied.find(std::string(cases[i].expected) + "\n"), std::string::npos) << cases[i].expected;
    }
}

TEST_F(StationLogTest, MarkerAtTheTopRendersAsUtcStampAndElsewhereAsText) {
    log.WriteLog("", true);  // leaves a marker stamped 2014-12-08 09:30:05
    // 300 days is a whole number of days, so later items still read 09:30:05 while the marker
    // keeps its first flush time.
    clock.advance(seconds{3600 * 24 * 300});  // a later date with two-digit fields
    log.AppendLogLine(StationLog::kMarkerWritten);
    log.AppendLogLine("[previous log written to file] and more");

    // Only item 0 renders as a UTC stamp. The day takes no leading zero, and two spaces separate
    // the date from the time.
    EXPECT_EQ(log.RenderLogLine(0), "[UTC 2014-12-8  09:30:05]");
    EXPECT_EQ(log.RenderLogLine(1), "09:30:05 [previous log written to file]");
    EXPECT_EQ(log.RenderLogLine(2), "09:30:05 [previous log written to file] and more");

    log.WriteLog("", true);
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[UTC 2014-12-8  09:30:05]");
}

// The first tick flushes "a line" and leaves a marker. The second tick, 300 s later, flushes that
// marker alone, which the file shows as a stamp line, and a new marker stamped kStart + 300 takes
// its place.
TEST_F(StationLogTest, TimerTickWritesAStampLineEvenWithOnlyTheMarker) {
    log.AppendLogLine("a line");
    log.AutoWriteLog();
    clock.advance(seconds{300});
    log.AutoWriteLog();
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "09:30:05 a line");
    EXPECT_EQ(lines[1], "[UTC 2014-12-8  09:30:05]");
    const auto items = log.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].time, kStart + 300);  // a fresh marker
}

// A log that never held a line has nothing to flush: flushCount stays 0 and the file is never
// created.
TEST_F(StationLogTest, AutoWriteOnAnEmptyListDoesNothing) {
    StationLog fresh(clock);
    fresh.editFiles([&](LogFiles& f) {
        f.directory = dir.path();
        f.fileName = "fresh.txt";
    });
    fresh.AutoWriteLog();
    EXPECT_EQ(fresh.flushCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("fresh.txt")));
}

// The clipboard gets the name wrapped in dashes, every line including the end line, and a trailing
// NUL byte. The cleared file name shows the file is closed.
TEST_F(StationLogTest, EndLogWritesTheEndLineCopiesToClipboardAndClosesTheFile) {
    log.AppendLogLine("one");
    log.EndLog("TALVANE");

    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "09:30:05 * END OF LOG *");
    EXPECT_EQ(clipboard.text(), std::string("-------- TALVANE LOG --------\n09:30:05 one\n09:30:05 * END OF LOG *\n") +
                                    '\0');
    EXPECT_TRUE(log.files().fileName.empty());

    // Closed: later flushes discard their lines and say so.
    log.AppendLogLine("lost");
    // With no file, the flush drops "lost" and leaves the not-written marker in place of the
    // written one.
    log.WriteLog("", true);
    EXPECT_EQ(fileLines().size(), 2u);
    EXPECT_EQ(log.items()[0].text, StationLog::kMarkerNotWritten);
}

TEST_F(StationLogTest, EndLogWithoutAFileStillCopiesAndLeavesTheNotWrittenMarker) {
    log.editFiles([](LogFiles& f) { f.fileName.clear(); });
    log.AppendLogLine("one");
    log.EndLog("TALVANE");
    EXPECT_NE(clipboard.text().find("09:30:05 * END OF LOG *\n"), std::string::npos);
    const auto items = log.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, StationLog::kMarkerNotWritten);
}

// Without attachList, EndLog keeps no end line and copies nothing, but it still clears the file
// name.
TEST_F(StationLogTest, EndLogBeforeTheListIsHandedOverOnlyClosesTheFile) {
    StationLog early(clock);
    early.setClipboard(&clipboard);
    early.editFiles([](LogFiles& f) { f.fileName = "x.txt"; });
    early.EndLog("TALVANE");
    EXPECT_TRUE(early.files().fileName.empty());
    EXPECT_EQ(early.size(), 0u);
    EXPECT_TRUE(clipboard.text().empty());
}

// A busy clipboard makes the copy return false and leaves its earlier text untouched.
TEST_F(StationLogTest, BusyClipboardIsLeftAlone) {
    clipboard.setText("before");
    clipboard.busy = true;
    log.AppendLogLine("one");
    EXPECT_FALSE(log.CopyLogToClipboard("-------- TALVANE LOG --------"));
    clipboard.busy = false;
    EXPECT_EQ(clipboard.text(), "before");
}

// The flush fails to open the file in a directory that does not exist. The list still gets the
// written marker, plus one "Unable to open log file" line naming the full path.
TEST_F(StationLogTest, UnopenableFileKeepsTheWrittenMarkerAndSaysSoOnce) {
    log.editFiles([&](LogFiles& f) { f.directory = dir.file("missing"); });
    log.AppendLogLine("one");
    log.WriteLog("", true);
    auto items = log.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, StationLog::kMarkerWritten);
    EXPECT_EQ(items[1].text.rfind("Unable to open log file " + dir.file("missing") + pathSeparator() + "station.txt; error 2", 0),
              0u)
        << items[1].text;

    log.WriteLog("", true);
    // The second flush writes out that error line without adding another, so only the marker
    // remains.
    EXPECT_EQ(log.size(), 1u);  // not reported again

    // Once the directory exists the log writes again, and a later failure is reported anew.
    std::filesystem::create_directory(dir.file("missing"));
    log.AppendLogLine("two");
    log.WriteLog("", true);
    EXPECT_EQ(test::readLines(dir.file("missing/station.txt")).back(), "09:30:05 two");
}

// LogLine output is mirrored into the ring with the clock's unix seconds, but the end line from
// EndLog is not. A nonzero minWorkingSet shows the figures stored after the ring were filled.
TEST_F(StationLogTest, LinesAreMirroredIntoTheDebugRingWithTheirTime) {
    std::vector<std::uint8_t> area(DebugAreaLayout::kSize);
    DebugRing(area.data()).clear();
    log.attachDebugArea(area.data());
    log.LogLine("Startup delay was %d sec", 3);
    log.EndLog("TALVANE");  // its end line is not mirrored
    const auto entries = readDebugRing(area.data());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Startup delay was 3 sec");
    EXPECT_EQ(entries[0].unixSeconds, kStart);
    EXPECT_GT(readDebugFigures(area.data()).minWorkingSet, 0u) << "the figures behind the ring are written";
}

// The figures behind the ring are read at most once a second, and never on the precise
// timer's thread, whose pulse ends must not wait for /proc. The thread count (on Linux; the
// heap total on Windows, whose figures count no threads) shows when they were read.
TEST_F(StationLogTest, DebugFiguresAreReadOnceASecondAndNeverOnThePreciseTimerThread) {
    std::vector<std::uint8_t> area(DebugAreaLayout::kSize);
    DebugRing(area.data()).clear();
    log.attachDebugArea(area.data());
#ifdef _WIN32
    const auto threads = [&] { return readDebugFigures(area.data()).heapAllocatedTotal; };
#else
    const auto threads = [&] { return readDebugFigures(area.data()).userObjects; };
#endif

    log.AppendLogLine("first");
    const std::uint32_t before = threads();
    std::promise<void> release;
    // This thread stays alive until release is set, so a refresh of the figures after this point
    // counts it.
    std::thread extra([f = release.get_future()]() mutable { f.wait(); });

    log.AppendLogLine("within the second");
    // Same second as the first append, so the figures are not read again.
    EXPECT_EQ(threads(), before);

    clock.advance(std::chrono::seconds(1));
    std::thread([&] {
        markPreciseTimerThread();
        log.AppendLogLine("pulse end");
    }).join();
    // One second later, but on a thread marked as the precise timer's, so the figures are still
    // not read.
    EXPECT_EQ(threads(), before);

    // A later second on an unmarked thread is the first append that refreshes the figures.
    log.AppendLogLine("window thread");
    EXPECT_GT(threads(), before);  // a sanitizer may run a thread of its own as well
    release.set_value();
    extra.join();
}

// A pulse ends on the precise timer's thread: a line it logs that fills the list makes the
// flush, but the file (a disk that may be slow) is left to the next thread that writes it, in
// the same order.
TEST_F(StationLogTest, ThePreciseTimerThreadLeavesTheFileToTheNextWriter) {
    // 999 lines plus "pulse end" fill the list, and "pulse end flushing" triggers the flush.
    // flushCount becomes 1, but no file exists yet. The next append on another thread first writes
    // the held chunk of exactly 1000 lines ending at "pulse end". The remaining lines reach the
    // file at WriteLog.
    appendNumbered(999);
    std::thread([&] {
        markPreciseTimerThread();
        log.AppendLogLine("pulse end");
        log.AppendLogLine("pulse end flushing");
    }).join();
    EXPECT_EQ(log.flushCount(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("station.txt")));

    log.AppendLogLine("window thread");
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines[0], "09:30:05 line 0");
    EXPECT_EQ(lines[999], "09:30:05 pulse end");
    log.WriteLog("", true);
    EXPECT_EQ(fileLines().back(), "09:30:05 window thread");
}

// A 3000-character argument comes out whole, so formatting is not cut at a fixed buffer size.
TEST_F(StationLogTest, LongLinesAreFormattedWhole) {
    const std::string big(3000, 'x');
    log.LogLine("%s!", big.c_str());
    EXPECT_EQ(log.items().back().text, big + "!");
}

// 3 × 700 = 2100 lines. The first chunk holds 1000 lines. The second holds a marker plus 999
// lines. The final WriteLog writes a marker plus the last 101. The two markers become the two
// stamp lines, and the remaining file text must match the sink's order exactly.
TEST_F(StationLogTest, AppendsFromSeveralThreadsKeepOneOrderInListRingAndFile) {
    std::vector<std::uint8_t> area(DebugAreaLayout::kSize);
    DebugRing(area.data()).clear();
    log.attachDebugArea(area.data());
    std::vector<std::string> sunk;
    log.setLineSink([&](const LogItem& item) { sunk.push_back(item.text); });

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 700; ++i) log.LogLine("t%d %d", t, i);
        });
    for (auto& th : threads) th.join();
    log.WriteLog("", true);

    // Three chunks (flushes at 1000 items, the marker counting), the later two led by stamps.
    std::vector<std::string> fromFile;
    int stamps = 0;
    for (const auto& line : fileLines()) {
        if (line.rfind("[UTC ", 0) == 0)
            ++stamps;
        else
            fromFile.push_back(line.substr(9));  // drop "hh:mm:ss "
    }
    EXPECT_EQ(stamps, 2);
    EXPECT_EQ(fromFile, sunk);
    EXPECT_EQ(sunk.size(), 2100u);

    // The ring must end with the last sunk line, and any two neighbouring ring entries must appear
    // in the sink in the same order.
    const auto ring = readDebugRing(area.data());
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.back().text, sunk.back());
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const auto a = std::find(sunk.begin(), sunk.end(), ring[i - 1].text);
        const auto b = std::find(sunk.begin(), sunk.end(), ring[i].text);
        EXPECT_LT(a, b);
    }
}

}  // namespace
}  // namespace talvane
