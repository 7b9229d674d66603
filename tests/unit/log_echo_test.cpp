// The log's echo to standard output, against a stand-in for the output whose reader can be
// held: what is written, in which order, what is counted instead while the reader holds back,
// and that neither a push nor the end waits for a held reader.

#include "log/log_echo.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/watchdog.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

// 2014-12-08 09:30:05 UTC
constexpr std::uint32_t kStart = 1418031005;

// Standard output as a reader sees it. Each write can be held until the test lets it go, and
// answers what the test says. Shared, so that a writer the echo has let go can outlive a test.
struct Reader {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> writes;
    int entered = 0;        // writes begun
    bool holding = false;   // writes wait while this is set
    std::vector<OutputWrite> answers;  // by write, Written beyond

    OutputWrite write(std::string_view text) {
        std::unique_lock lock(mutex);
        const std::size_t index = static_cast<std::size_t>(entered++);
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        const OutputWrite answer = index < answers.size() ? answers[index] : OutputWrite::Written;
        if (answer == OutputWrite::Written) writes.emplace_back(text);
        changed.notify_all();
        return answer;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex);
        holding = on;
        changed.notify_all();
    }
    void waitEntered(int count) {
        test::Watchdog watchdog("waiting for the echo's write " + std::to_string(count));
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string text;
        for (const std::string& w : writes) text += w;
        return text;
    }
};

LogItem line(const std::string& text, std::uint32_t second = 0) { return {text, kStart + second}; }

// Room for three of the lines below ("hh:mm:ss " and the line feed count).
constexpr std::size_t kThreeLines = 3 * (10 + 6);

TEST(LogEcho, WritesEachLineStampedInOrder) {
    auto reader = std::make_shared<Reader>();
    {
        LogEcho echo([reader](std::string_view t) { return reader->write(t); });
        echo.push(line("line 1"));
        echo.push(line("line 2", 61));
        echo.finish(30s);
    }
    EXPECT_EQ(reader->all(), "09:30:05 line 1\n09:31:06 line 2\n");
}

// The reader holds back: the queue fills, then lines are counted; once it reads again it gets
// the queued lines, the count where they are missing, and the lines after.
TEST(LogEcho, LinesThatFindTheQueueFullAreCountedAndTheCountWrittenWhereTheyAreMissing) {
    auto reader = std::make_shared<Reader>();
    LogEcho echo([reader](std::string_view t) { return reader->write(t); }, kThreeLines);
    reader->hold(true);
    echo.push(line("line 1"));
    reader->waitEntered(1);  // the writer holds line 1; the queue is empty
    {
        test::Watchdog watchdog("pushing to an echo whose reader holds back");
        for (int i = 2; i <= 7; ++i) echo.push(line("line " + std::to_string(i), static_cast<std::uint32_t>(i)));
    }
    reader->hold(false);
    reader->waitEntered(2);
    echo.push(line("line 8", 8));
    echo.finish(30s);
    EXPECT_EQ(reader->all(),
              "09:30:05 line 1\n"
              "09:30:07 line 2\n09:30:08 line 3\n09:30:09 line 4\n"
              "09:30:12 [3 log lines not echoed: standard output was not read]\n"
              "09:30:13 line 8\n");
}

// A write that fails (not a closed pipe) loses its lines; the reader is told before the next.
TEST(LogEcho, LinesOfAFailedWriteAreCountedBeforeTheNext) {
    auto reader = std::make_shared<Reader>();
    reader->answers = {OutputWrite::Failed};
    LogEcho echo([reader](std::string_view t) { return reader->write(t); });
    echo.push(line("lost"));
    reader->waitEntered(1);
    echo.push(line("next", 1));
    echo.finish(30s);
    EXPECT_EQ(reader->all(), "09:30:05 [1 log line not echoed: standard output was not read]\n09:30:06 next\n");
}

// A reader that has gone (EPIPE) ends the echo: nothing more is written or queued.
TEST(LogEcho, AClosedOutputEndsTheEcho) {
    auto reader = std::make_shared<Reader>();
    reader->answers = {OutputWrite::Closed};
    LogEcho echo([reader](std::string_view t) { return reader->write(t); });
    echo.push(line("to nobody"));
    reader->waitEntered(1);
    {
        test::Watchdog watchdog("finishing an echo whose output is closed");
        for (int i = 0; i < 10000; ++i) echo.push(line("more"));
        echo.finish(30s);
    }
    EXPECT_EQ(reader->entered, 1);
    EXPECT_EQ(reader->all(), "");
}

// A reader that never reads again holds the echo's writer, never the end: the end waits its
// limit and lets the writer go.
TEST(LogEcho, TheEndDoesNotWaitForAReaderThatHoldsBack) {
    auto reader = std::make_shared<Reader>();
    {
        LogEcho echo([reader](std::string_view t) { return reader->write(t); });
        reader->hold(true);
        echo.push(line("held"));
        reader->waitEntered(1);
        echo.push(line("queued"));
        test::Watchdog watchdog("ending the echo of a reader that holds back");
        echo.finish(10ms);
    }
    // Let go, the writer still writes what it held and what was queued, and ends.
    reader->hold(false);
    reader->waitEntered(2);
    test::Watchdog watchdog("the let-go writer finishing");
    std::unique_lock lock(reader->mutex);
    reader->changed.wait(lock, [&] { return reader->writes.size() == 2; });
    EXPECT_EQ(reader->writes[1], "09:30:05 queued\n");
}

}  // namespace
}  // namespace talvane
