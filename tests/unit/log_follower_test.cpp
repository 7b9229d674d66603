#include "app/log_follower.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

std::vector<std::string> texts(const LogFollower::Update& update) {
    std::vector<std::string> out;
    for (std::size_t i = update.first; i < update.items.size(); ++i) out.push_back(update.items[i].text);
    return out;
}

class LogFollowerTest : public ::testing::Test {
protected:
    LogFollowerTest() : clock(std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}}), log(clock) {
        log.editFiles([&](LogFiles& f) { f.directory = dir.path(); });
    }

    test::TempDir dir;
    ManualClock clock;
    StationLog log;
};

// Changes that come before the window's thread has refreshed share one wake; the refresh
// itself re-arms it.
TEST_F(LogFollowerTest, ChangesBeforeARefreshShareOneWake) {
    LogFollower follower(log);
    int wakes = 0;
    follower.setWake([&] { ++wakes; });
    log.setObserver(follower.observer());
    log.AppendLogLine("a");
    log.AppendLogLine("b");
    EXPECT_EQ(wakes, 1);
    follower.refresh(0);
    log.AppendLogLine("c");
    EXPECT_EQ(wakes, 2);
    log.setObserver(nullptr);
}

TEST_F(LogFollowerTest, ObserverOutlivingTheWindowDoesNothing) {
    std::function<void()> observer;
    int wakes = 0;
    {
        LogFollower follower(log);
        follower.setWake([&] { ++wakes; });
        observer = follower.observer();
    }
    observer();
    EXPECT_EQ(wakes, 0);
}

// The list is filled whole the first time, then extended; after a flush it is rebuilt even
// when the log now holds more lines than the list shows.
TEST_F(LogFollowerTest, ExtendsTheListAndRebuildsItAfterAFlush) {
    LogFollower follower(log);
    for (const char* line : {"a", "b", "c"}) log.AppendLogLine(line);
    LogFollower::Update update = follower.refresh(0);
    EXPECT_TRUE(update.rebuild);
    EXPECT_EQ(texts(update), (std::vector<std::string>{"a", "b", "c"}));

    log.AppendLogLine("d");
    update = follower.refresh(3);
    EXPECT_FALSE(update.rebuild);
    EXPECT_EQ(texts(update), std::vector<std::string>{"d"});
    update = follower.refresh(4);
    EXPECT_FALSE(update.rebuild);
    EXPECT_FALSE(update.adds());

    log.AutoWriteLog();
    for (int i = 0; i < 5; ++i) log.LogLine("after %d", i);
    update = follower.refresh(4);
    EXPECT_TRUE(update.rebuild);
    EXPECT_EQ(update.first, 0u);
    ASSERT_EQ(update.items.size(), 6u);
    EXPECT_EQ(update.items.front().text, StationLog::kMarkerNotWritten);
    EXPECT_EQ(update.items.back().text, "after 4");
}

}  // namespace
}  // namespace talvane
